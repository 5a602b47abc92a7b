// The algorithmic tail on its own: the framework's reverb against our network,
// which gives the same output, at SMALL ROOM's settings (the program where the
// stages around the convolution cost the most against it).

#include "FactoryPresets.h"
#include "LoadLoop.h"
#include "dsp/TailNetwork.h"
#include "dsp/TailSettings.h"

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

    measureLoad (state, rate, blockSize,
                 [&tail] (juce::dsp::AudioBlock<float> block)
                 { tail.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

BENCHMARK_TEMPLATE (tailLoad, juce::dsp::Reverb)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (tailLoad, TailNetwork)->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
