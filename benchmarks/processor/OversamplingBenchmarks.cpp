// The drive's oversampling on its own: the framework's against ours, which
// gives the same output, four times over at 48 kHz as the drive runs it.

#include "dsp/StereoOversampling.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
// The unnamed pointer is never read: its type alone picks this overload or the one below, so
// oversamplingLoad can build either class through the same call. The order counts doublings, not
// the factor, and the two flags ask for maximum quality and leave the latency fractional.
std::unique_ptr<juce::dsp::Oversampling<float>> make (juce::dsp::Oversampling<float>*, size_t order)
{
    return std::make_unique<juce::dsp::Oversampling<float>> (
        2, order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
}

std::unique_ptr<StereoOversampling> make (StereoOversampling*, size_t order)
{
    return std::make_unique<StereoOversampling> (order);
}

// Average load of one round trip (up, down) per block, relative to real time.
template <typename Oversampler> void oversamplingLoad (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    constexpr double rate = 48000.0;
    // Two doublings, 2^2 = 4, so 48 kHz runs at 192 kHz inside.
    constexpr size_t order = 2;

    auto oversampler = make (static_cast<Oversampler*> (nullptr), order);
    oversampler->initProcessing (static_cast<size_t> (blockSize));

    // The fixed seed gives both classes the same noise, between -0.125 and 0.125.
    juce::Random random (17);
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));
    const float* channels[] = {input.getReadPointer (0), input.getReadPointer (1)};
    const juce::dsp::AudioBlock<const float> in (channels, 2, static_cast<size_t> (blockSize));
    auto out = juce::dsp::AudioBlock<float> (output);

    juce::ScopedNoDenormals noDenormals;
    std::int64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // Down is handed only its destination, so it depends on the samples this call left in the
        // oversampler: the pair must stay in this order. The input is read through const pointers
        // and never overwritten, so each pass filters the same block.
        auto up = oversampler->processSamplesUp (in);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler->processSamplesDown (out);
        benchmark::DoNotOptimize (output.getReadPointer (0));
        ++blocks;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // Time spent over the time the audio lasts: 1000 blocks of 128 last 2.667 s, so taking 26.67
    // ms reads as 1 %.
    state.counters["load_%"] = 100.0 * seconds / (static_cast<double> (blocks) * blockSize / rate);
}
} // namespace

BENCHMARK_TEMPLATE (oversamplingLoad, juce::dsp::Oversampling<float>)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (oversamplingLoad, StereoOversampling)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
