#pragma once

#include "PreDelayMove.h"

#include <juce_dsp/juce_dsp.h>
#include <vector>

// Delays the signal on its way into the reverb by up to 120 ms (room for half
// a second), in whole samples. A change of time glides or cross-fades (see
// PreDelayMove), so automation never clicks.
class PreDelay
{
public:
    struct Settings
    {
        float milliseconds = 0.0f;
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept;

    int capacity() const noexcept { return line.maximumDelay(); }

private:
    void processStretch (juce::dsp::AudioBlock<float> io) noexcept;

    // The framework's linear-interpolating delay line, with its layout and its
    // arithmetic, so it sounds the same; here its per-sample calls inline and
    // its wraps are compares instead of divisions, which made it the dearest
    // part of a stage that mostly copies.
    class Line
    {
    public:
        void prepare (size_t numChannels, int maximumDelaySamples);
        void reset() noexcept;
        int maximumDelay() const noexcept { return totalSize - 1; }

        void setDelay (float samples) noexcept
        {
            const auto delay = juce::jlimit (0.0f, static_cast<float> (maximumDelay()), samples);
            delayInt = static_cast<int> (std::floor (delay));
            delayFrac = delay - static_cast<float> (delayInt);
        }

        void push (size_t channel, float x) noexcept
        {
            buffers[channel][static_cast<size_t> (writePos[channel])] = x;
            writePos[channel] = previous (writePos[channel]);
        }

        // The sample `delay` samples before the last one pushed.
        float read (size_t channel) const noexcept
        {
            auto index1 = readPos[channel] + delayInt;
            auto index2 = index1 + 1;
            if (index2 >= totalSize)
            {
                index1 = index1 >= totalSize ? index1 - totalSize : index1;
                index2 = index2 >= totalSize ? index2 - totalSize : index2;
            }
            const auto& buffer = buffers[channel];
            const auto value1 = buffer[static_cast<size_t> (index1)];
            const auto value2 = buffer[static_cast<size_t> (index2)];
            return value1 + delayFrac * (value2 - value1);
        }

        void advance (size_t channel) noexcept { readPos[channel] = previous (readPos[channel]); }

    private:
        // The line runs backwards through its buffer.
        int previous (int position) const noexcept { return position == 0 ? totalSize - 1 : position - 1; }

        std::vector<std::vector<float>> buffers;
        std::vector<int> writePos, readPos;
        int totalSize = 4;
        float delayFrac = 0.0f;
        int delayInt = 0;
    };

    double sampleRate = 44100.0;
    Line line;
    PreDelayMove move;
};
