#pragma once

#include "Glide.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Octave-up pitch shifter on the wet signal whose output is fed back into the
// next block's input, so the shimmer climbs through the whole reverb again.
class Shimmer
{
public:
    static constexpr float bound = 0.75f;

    // Limits the recirculating signal; non-finite values become silence.
    static float bounded (float v) noexcept;

    void prepare (double sampleRate, int maximumBlockSize);

    // The stored feedback lines up sample for sample with the next block, so a
    // change of block length drops it.
    void matchBlockLength (int numSamples);

    // Adds the previous block's shimmer output into the input, at 0.85 x the
    // amount, which glides so automation and switching never step.
    void inject (juce::AudioBuffer<float>& io, int numChannels, int numSamples, Glide& amount) noexcept;

    // Reads the wet signal and stores the pitch-shifted, toned result for the next block.
    void capture (const float* wetL, const float* wetR, int numSamples, double sampleRate) noexcept;

    std::vector<float> shimmerRingL, shimmerRingR;
    int shimmerRingLength = 0;
    int shimmerWritePos = 0;
    float shimmerPhaseA = 0.0f, shimmerPhaseB = 0.5f;
    std::vector<float> shimmerFeedbackL, shimmerFeedbackR;
    float shimmerToneL = 0.0f, shimmerToneR = 0.0f;

private:
    // Read at twice the speed, anything above a quarter of the rate would fold
    // back as an inharmonic tone; the history is low-passed (eighth order, at
    // 0.22 x the rate) before it is stored, which leaves the octave of
    // everything below 8 kHz as it was.
    using AntiAlias = std::array<juce::dsp::IIR::Filter<float>, 4>;
    static float antiAlias (AntiAlias& sections, float x) noexcept;
    AntiAlias antiAliasL, antiAliasR;
};
