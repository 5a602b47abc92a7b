// The algorithmic tail on its own: the framework's reverb against our network,
// which gives the same output, at SMALL ROOM's settings (the program where the
// stages around the convolution cost the most against it).

#include "FactoryPresets.h"
#include "dsp/TailNetwork.h"
#include "dsp/TailSettings.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
juce::Reverb::Parameters smallRoomTail()
{
    const auto& p = kPresets[0];
    WetControls controls;
    controls.stretch = p.stretch;
    controls.decay = p.decay;
    controls.density = p.density;
    controls.delay = p.delay;
    controls.hf = p.hf;
    controls.shimmer = p.shimmer;
    controls.tail = p.tail;
    return tailParameters (controls);
}

// Average load relative to real time, stereo at 48 kHz.
template <typename Tail> void tailLoad (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    constexpr double rate = 48000.0;

    Tail tail;
    tail.prepare ({rate, static_cast<juce::uint32> (blockSize), 2});
    tail.reset();
    tail.setParameters (smallRoomTail());

    juce::Random random (17);
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));

    juce::ScopedNoDenormals noDenormals;
    std::int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        auto block = juce::dsp::AudioBlock<float> (buffer);
        tail.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++blocks;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["load_%"] = 100.0 * seconds / (static_cast<double> (blocks) * blockSize / rate);
}
} // namespace

BENCHMARK_TEMPLATE (tailLoad, juce::dsp::Reverb)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (tailLoad, TailNetwork)->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
