#include "Measure.h"

#include <chrono>
#include <ctime>

namespace juce
{
// The framework's own step of its message loop (what runDispatchLoopUntil uses,
// which is compiled out without modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

double cpuSeconds (clockid_t clock)
{
    timespec ts{};
    clock_gettime (clock, &ts);
    return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
}

// Copies the part of the looping input that starts at `position` into `block`.
void fillBlock (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, int position)
{
    const auto length = input.getNumSamples();
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* out = block.getWritePointer (channel);
        const auto* in = input.getReadPointer (channel % input.getNumChannels());
        for (int i = 0; i < block.getNumSamples(); ++i)
            out[i] = in[(position + i) % length];
    }
}
} // namespace

void pumpMessages (int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
    while (Clock::now() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::AudioBuffer<float> makeNoise (int numSamples, juce::uint32 seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    juce::AudioBuffer<float> noise (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));
    return noise;
}

void warmUp (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blockSize,
             double sampleRate, double wallSeconds, double audioSeconds)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    const auto blocksNeeded = static_cast<long> (audioSeconds * sampleRate / blockSize);
    int position = 0;

    for (long done = 0;; ++done)
    {
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        if (elapsed >= wallSeconds && done >= blocksNeeded)
            break;

        fillBlock (block, input, position);
        position = (position + blockSize) % input.getNumSamples();
        instance.processBlock (block, midi);

        // Leave room for the plug-in's own loader threads and message handling.
        if (done % 16 == 0)
            pumpMessages (1);
    }
}

LoadFigures measureLoad (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                         int blockSize, double sampleRate, double audioSeconds)
{
    const auto numBlocks = juce::jmax (64, static_cast<int> (audioSeconds * sampleRate / blockSize));
    std::vector<juce::AudioBuffer<float>> blocks;
    blocks.reserve (static_cast<size_t> (numBlocks));
    for (int b = 0; b < numBlocks; ++b)
    {
        blocks.emplace_back (2, blockSize);
        fillBlock (blocks.back(), input, (b * blockSize) % input.getNumSamples());
    }

    juce::MidiBuffer midi;
    double total = 0.0, worst = 0.0;
    const auto cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);

    // The thread's own CPU clock rather than the wall clock: on a shared machine
    // the wall clock also counts the time other processes held the core.
    for (auto& block : blocks)
    {
        const auto start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        instance.processBlock (block, midi);
        const auto seconds = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
        total += seconds;
        worst = juce::jmax (worst, seconds);
    }

    const auto cpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const auto audio = static_cast<double> (numBlocks) * blockSize / sampleRate;
    const auto period = blockSize / sampleRate;
    return {100.0 * total / audio, 100.0 * worst / period, 100.0 * cpu / audio};
}

double responseLevel (juce::AudioPluginInstance& instance, int blockSize, double sampleRate)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto silenceBlocks = static_cast<int> (0.3 * sampleRate / blockSize) + 1;
    for (int b = 0; b < silenceBlocks; ++b)
    {
        block.clear();
        instance.processBlock (block, midi);
    }

    const auto from = static_cast<juce::int64> (0.2 * sampleRate);
    const auto to = static_cast<juce::int64> (0.5 * sampleRate);
    double sum = 0.0;
    juce::int64 count = 0;
    for (juce::int64 start = 0; start < to; start += blockSize)
    {
        block.clear();
        if (start == 0)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, 0, 0.5f);
        instance.processBlock (block, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            if (start + i < from || start + i >= to)
                continue;
            for (int channel = 0; channel < 2; ++channel)
                sum += juce::square (static_cast<double> (block.getSample (channel, i)));
            count += 2;
        }
    }
    return count > 0 ? std::sqrt (sum / static_cast<double> (count)) : 0.0;
}

std::vector<std::pair<juce::String, double>> threadCpuTimes()
{
    std::vector<std::pair<juce::String, double>> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        const auto schedstat = task.getChildFile ("schedstat").loadFileAsString();
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        result.emplace_back (name + " [" + task.getFileName() + "]",
                             schedstat.upToFirstOccurrenceOf (" ", false, false).getDoubleValue());
    }
    return result;
}
