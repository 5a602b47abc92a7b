#pragma once

// What the stage benchmarks share: their measuring loop and a program's tail controls.

#include "FactoryPresets.h"
#include "dsp/TailSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <chrono>

// Average load relative to real time of `run (block)` once per block, each
// block a fresh copy of the same stereo noise, with denormals flushed as a
// host's audio thread has them.
template <typename Run> void measureLoad (benchmark::State& state, double rate, int blockSize, Run&& run)
{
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
        run (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++blocks;
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["load_%"] = 100.0 * seconds / (static_cast<double> (blocks) * blockSize / rate);
}

// The tail's controls as a program sets them, nothing frozen.
inline WetControls programControls (const FactoryPreset& p)
{
    return {p.stretch, p.decay, p.density, p.delay, p.hf, p.shimmer, p.tail, false};
}
