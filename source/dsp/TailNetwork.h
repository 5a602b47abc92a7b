#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The algorithmic tail: the framework's reverb network (per channel eight damped
// combs in parallel into four all-passes in series, the right channel's delays
// 23 samples longer), with its parameter smoothing and its freeze. Three
// things differ from juce::dsp::Reverb: its guard against denormals, an add
// and subtract of 0.1 that rounds the circulating signal and leaves a tonal
// floor near -120 dBFS, is gone (the chain flushes denormals to zero instead),
// the damping keeps its corner in hertz at every rate instead of per sample
// (the same at 48 kHz), and a line's length at another rate than 44.1 kHz is
// rounded to the nearest sample instead of cut down.
//
// The framework runs its 24 delay lines one sample at a time and wraps each
// line's position with a division per sample. Here a block is cut into
// stretches no longer than the shortest line, so nothing a line reads within a
// stretch was written in it: reading the combs, summing them and the all-passes
// then run along the stretch, four samples to a vector, and only the combs'
// damping, the network's one recursion, goes sample by sample, with four combs
// to a vector. Every other arithmetic step is the framework's, in its order.
class TailNetwork
{
public:
    using Parameters = juce::Reverb::Parameters;

    TailNetwork();

    // Sizes the lines for the rate and clears them (allocates); the smoothed
    // settings jump to their targets.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the lines, as after a prepare; the settings keep gliding.
    void reset() noexcept;

    // Levels, damping and room size glide over 10 ms; the input gain (and so
    // the freeze's cut of the input) switches at once.
    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    // One channel runs the left network alone, two the stereo one; any other
    // layout is left as it is.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    // The power gain on broadband noise fed to both channels alike: each comb
    // rings for 1 / (1 - feedback^2) of its input's power. The loop around the
    // network and the tail a host is told are worked out from it.
    static float powerGain (const Parameters& p) noexcept;

    // How long the network's ringing takes to fall by `decibels` once its
    // input stops: the longest comb loses 20 log10 (feedback) dB a pass, and
    // the damping only shortens that.
    static double decaySeconds (const Parameters& p, double decibels) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;
    // Of the sum of both channels, into every comb.
    static constexpr float inputGain = 0.015f;
    // Of each comb's output; the width splits it between the channels.
    static constexpr float wetScale = 3.0f;
    static float feedbackOf (float roomSize) noexcept { return roomSize * 0.28f + 0.7f; }
    // Longest stretch computed at once; a multiple of the vector width.
    static constexpr int maxStretch = 128;

    struct Line
    {
        std::vector<float> samples;
        int position = 0;
    };

    // One stretch of the combs of `channels` channels: their outputs summed per
    // channel into `sums`, and their lines fed with the damped feedback.
    void runCombs (int channels, int numSamples) noexcept;
    template <size_t groups> void dampCombs (int numSamples) noexcept;
    static void runAllPass (Line& line, float* x, int numSamples) noexcept;

    Parameters parameters;
    float gain = 0.0f;
    float dampingExponent = 1.0f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // Left channel first: combs 0-7 and all-passes 0-3 are the left's.
    std::array<Line, 2 * numCombs> combs;
    std::array<Line, 2 * numAllPasses> allPasses;
    int stretchLength = maxStretch;

    // The stretch in flight: where each comb's output is read and what goes
    // back into its line is written (in the line, or a copy of a wrapping
    // stretch); the comb input and the per-sample settings; per channel the
    // sum of its combs, which the all-passes then turn into its output.
    float* combRows[2 * numCombs]{};
    alignas (16) float combStage[2 * numCombs][maxStretch]{};
    alignas (16) float lastDamped[2 * numCombs]{};
    alignas (16) float combInput[maxStretch]{};
    alignas (16) float dampings[maxStretch]{};
    alignas (16) float feedbacks[maxStretch]{};
    alignas (16) float sums[2][maxStretch]{};
    alignas (16) float dryGains[maxStretch]{};
    alignas (16) float wetGains1[maxStretch]{};
    alignas (16) float wetGains2[maxStretch]{};
};
