#pragma once

#include "Glide.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

// The compression of the wet signal: a peak envelope with 12 ms attack and
// 280 ms release, and above the threshold the gain (envelope / threshold) to the
// power (1 / ratio - 1), as the framework's compressor computes it. Its own
// loop lets the threshold and ratio glide per sample and the stage fade in and
// out, where setting them on the framework's compressor jumps the gain.
class Press
{
public:
    struct Settings
    {
        float amount = 0.0f;  // at or below 0.001 the stage is off
        float shimmer = 0.0f; // shimmer presses a little harder
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Once per block; while off the stage fades out and then stops running (its
    // envelope keeps its last state).
    void process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

private:
    struct PeakEnvelope;
    void processStretch (juce::dsp::AudioBlock<float> block) noexcept;
    static float gainFor (PeakEnvelope& envelope, size_t channel, float x, float threshold,
                          float thresholdInverse, float ratioInverse) noexcept;

    // The framework's peak ballistics filter with the same arithmetic, kept
    // inline: called once per sample and channel, its out-of-line call cost
    // more than its sum.
    struct PeakEnvelope
    {
        void prepare (double sampleRate, float attackMs, float releaseMs) noexcept;
        void reset() noexcept { previous = {}; }
        float next (size_t channel, float x) noexcept
        {
            const auto level = std::abs (x);
            const auto c = level > previous[channel] ? attack : release;
            const auto result = level + c * (previous[channel] - level);
            previous[channel] = result;
            return result;
        }

        float attack = 0.0f, release = 0.0f;
        std::array<float, 2> previous{};
    };

    PeakEnvelope envelope;
    Glide threshold, ratioInverse, weight;
};
