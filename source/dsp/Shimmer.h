#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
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

    // Adds the previous block's shimmer output into the input.
    void inject (juce::AudioBuffer<float>& io, int numChannels, int numSamples, float amount) noexcept;

    // Reads the wet signal and stores the pitch-shifted, toned result for the next block.
    void capture (const float* wetL, const float* wetR, int numSamples, double sampleRate) noexcept;

    std::vector<float> shimmerRingL, shimmerRingR;
    int shimmerRingLength = 0;
    int shimmerWritePos = 0;
    float shimmerPhaseA = 0.0f, shimmerPhaseB = 0.5f;
    std::vector<float> shimmerFeedbackL, shimmerFeedbackR;
    float shimmerToneL = 0.0f, shimmerToneR = 0.0f;
};
