#pragma once

#include "Glide.h"
#include "SecondOrderFilter.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Octave-up pitch shifter on the wet signal whose output is fed back into the
// next block's input, so the shimmer climbs through the whole reverb again.
class Shimmer
{
public:
    struct Settings
    {
        float amount = 0.0f;
        bool frozen = false; // freezing switches the shimmer off
    };

    static constexpr float bound = 0.75f;

    // Limits the recirculating signal; non-finite values become silence.
    static float bounded (float v) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (-bound, bound, v) : 0.0f;
    }

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // At the head of the chain: adds the previous block's shimmer output into the
    // input, at 0.85 x the amount. The amount glides, and the shimmer keeps
    // running while it fades out, so what it injects stays the output of the
    // block before rather than a stale one.
    void inject (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept;

    // After the tail: reads the wet signal and stores the pitch-shifted, toned
    // result for the next block. Does nothing in a block the shimmer is not running.
    void capture (juce::dsp::AudioBlock<const float> wet) noexcept;

    int ringLength() const noexcept { return length; }
    const std::vector<float>& feedbackLeft() const noexcept { return feedbackL; }

private:
    // The stored feedback lines up sample for sample with the next block, so a
    // change of block length drops it.
    void matchBlockLength (int numSamples);

    // Read at twice the speed, anything above a quarter of the rate would fold
    // back as an inharmonic tone; the history is low-passed (eighth order, at
    // 0.22 x the rate) before it is stored, which leaves the octave of
    // everything below 8 kHz as it was.
    using AntiAlias = std::array<SecondOrderFilter, 4>;
    static float antiAlias (AntiAlias& sections, float x) noexcept;
    // Non-finite input counts as silence. Writes the anti-aliased chunk to xL, xR.
    void antiAliasChunk (const float* wetL, const float* wetR, float* xL, float* xR, int numSamples) noexcept;

    double sampleRate = 44100.0;
    std::vector<float> ringL, ringR;
    int length = 0;
    int writePos = 0;
    float phaseA = 0.0f, phaseB = 0.5f;
    std::vector<float> feedbackL, feedbackR;
    float toneL = 0.0f, toneR = 0.0f;
    AntiAlias antiAliasL, antiAliasR;
    Glide amount;
    bool running = false;
};
