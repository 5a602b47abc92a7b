// The stages around the convolution on their own, each as the chain runs it at
// SMALL ROOM's settings, 48 kHz stereo, block 128: on short IRs they cost
// more than the convolution, so this is where the chain's time goes there.

#include "FactoryPresets.h"
#include "StageBench.h"
#include "dsp/AlgorithmicTail.h"
#include "dsp/DampingFilters.h"
#include "dsp/Drive.h"
#include "dsp/PreDelay.h"
#include "dsp/Press.h"
#include "dsp/Shimmer.h"
#include "dsp/ThreeTapDelay.h"

namespace
{
constexpr double rate = 48000.0;
// One block lasts 128 / 48000 s, about 2.67 ms, which is the time a load of 100 % would fill.
constexpr int blockSize = 128;
const auto& program = kPresets[0];

template <typename Run> void stageLoad (benchmark::State& state, Run&& run)
{
    measureLoad (state, rate, blockSize, run);
}

// Hands out one static instance per stage type, kept until the program ends. The library may call
// a benchmark function several times while it settles the iteration count; each call gets the same
// object, prepared again before its timed loop.
template <typename Stage> Stage& prepared()
{
    static Stage stage;
    stage.prepare ({rate, blockSize, 2});
    return stage;
}

void shimmer (benchmark::State& state)
{
    auto& stage = prepared<Shimmer>();
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block)
               {
                   // Inject comes first and works on the same buffer, so capture sees the block as
                   // inject left it. Swapping the two would time a different signal path.
                   stage.inject (block, {program.shimmer});
                   stage.capture (block);
               });
}

void damping (benchmark::State& state)
{
    auto& stage = prepared<DampingFilters>();
    // Done once ahead of the loop with the same lf and hf that process is given for each block,
    // which keeps this call out of the measured time.
    stage.design ({program.lf, program.hf});
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block) {
                   stage.process (block, {program.lf, program.hf});
               });
}

void preDelay (benchmark::State& state)
{
    auto& stage = prepared<PreDelay>();
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block) { stage.process (block, {program.predelay}); });
}

void tail (benchmark::State& state)
{
    auto& stage = prepared<AlgorithmicTail>();
    // Built once and captured by value, so assembling the controls isn't part of the load.
    const auto controls = programControls (program);
    stageLoad (state,
               [&stage, controls] (juce::dsp::AudioBlock<float> block) { stage.process (block, controls); });
}

void press (benchmark::State& state)
{
    auto& stage = prepared<Press>();
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block) {
                   // This stage takes the shimmer amount beside its own, as drive below takes
                   // press.
                   stage.process (block, {program.press, program.shimmer});
               });
}

void drive (benchmark::State& state)
{
    auto& stage = prepared<Drive>();
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block) {
                   stage.process (block, {program.press, program.drive});
               });
}

void echo (benchmark::State& state)
{
    auto& stage = prepared<ThreeTapDelay>();
    stageLoad (state,
               [&stage] (juce::dsp::AudioBlock<float> block) { stage.process (block, {program.delay}); });
}
} // namespace

BENCHMARK (shimmer)->Unit (benchmark::kMicrosecond);
BENCHMARK (damping)->Unit (benchmark::kMicrosecond);
BENCHMARK (preDelay)->Unit (benchmark::kMicrosecond);
BENCHMARK (tail)->Unit (benchmark::kMicrosecond);
BENCHMARK (press)->Unit (benchmark::kMicrosecond);
BENCHMARK (drive)->Unit (benchmark::kMicrosecond);
BENCHMARK (echo)->Unit (benchmark::kMicrosecond);
