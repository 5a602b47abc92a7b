// The algorithmic tail on its own: the framework's reverb against our network,
// which gives the same output, at SMALL ROOM's settings (the program where the
// stages around the convolution cost the most against it).

#include "FactoryPresets.h"
#include "StageBench.h"
#include "dsp/TailNetwork.h"

namespace
{
juce::Reverb::Parameters smallRoomTail()
{
    return tailParameters (programControls (kPresets[0]));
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
