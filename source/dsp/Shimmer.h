#pragma once

#include "Glide.h"
#include "SecondOrderFilter.h"

#include <array>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Octave-up pitch shifter on the wet signal whose output is fed back into the
// input a fixed time later, so the shimmer climbs through the whole reverb again.
// The loop's delay is a time, the same at every rate and block size; the chain
// runs in pieces no longer than it, so what is injected is always ready.
class Shimmer
{
public:
    struct Settings
    {
        float amount = 0.0f;
        bool frozen = false; // freezing switches the shimmer off
        // Scales the amount so the loop's gain stays below one (see loopScale).
        float loopScale = 1.0f;
    };

    // The loop's delay: one 512-sample block at 48 kHz, where it was born.
    static constexpr double loopSeconds = 512.0 / 48000.0;

    // How far the amount is scaled down so that one pass around the loop,
    // through an IR of mean power `irPower` and a tail of power gain
    // `tailPower` at `tailLevel`, loses energy. Measured on noise, one pass of
    // the shipped programs keeps at most 0.4 of its energy; a pass is held to
    // `maximumPassEnergy` whatever the IR, the switches and the rate.
    static float loopScale (float amount, float irPower, float tailPower, float tailLevel) noexcept;
    // The share of its energy one pass around the loop returns, before scaling.
    static float passEnergy (float amount, float irPower, float tailPower, float tailLevel) noexcept;
    static constexpr float maximumPassEnergy = 0.45f;

    static constexpr float bound = 0.75f;

    // Limits the recirculating signal; non-finite values become silence.
    static float bounded (float v) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (-bound, bound, v) : 0.0f;
    }

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // At the head of the chain: adds the shimmer output of loopDelay() samples
    // ago into the input, at 0.85 x the amount. The amount glides, and the
    // shimmer keeps running while it fades out, so what it injects stays fresh;
    // it starts again from silence. At most loopDelay() samples at a time.
    void inject (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept;

    // After the tail: reads the wet signal and stores the pitch-shifted, toned
    // result for the loop, for as much of the piece as the shimmer runs.
    void capture (juce::dsp::AudioBlock<const float> wet) noexcept;

    int ringLength() const noexcept { return length; }
    // Samples from a capture to its injection.
    int loopDelay() const noexcept { return static_cast<int> (feedbackL.size()); }
    const std::vector<float>& feedbackLeft() const noexcept { return feedbackL; }

private:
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
    // Summed in single precision, the phases' rounding put the octave up to
    // 1.5e-4 off, by a different amount at every rate.
    double phaseA = 0.0, phaseB = 0.5;
    // Two grains half a window apart add in phase only where the input repeats
    // every half window: the 20 Hz multiples would pass the loop at full gain
    // and the others lose up to half their power, so lines where a tail line's
    // harmonics meet that grid outgrew the rest of the tail pass by pass. Each
    // grain reads up to grainSpread further back, by its own amount drawn
    // afresh as it starts, so the two meet at a new phase every time and no
    // frequency above 100 Hz is favoured (10 ms is a whole period there; more
    // only smears the octave in time). Drawn from a fixed seed: renders repeat.
    static constexpr double grainSpread = 0.01;
    static constexpr juce::int64 grainSeed = 1;
    float grainExtraA = 0.0f, grainExtraB = 0.0f;
    juce::Random grainTiming;
    std::vector<float> feedbackL, feedbackR; // rings of loopDelay() samples
    int feedbackPos = 0;
    float toneL = 0.0f, toneR = 0.0f;
    // The loop passes nothing below the audible band: an IR with an offset
    // gives its lowest frequencies a gain far above the octaves the loop is
    // held by, and an offset went round and round long after the IR ended.
    // A second-order Butterworth high-pass, in double precision: at 384 kHz
    // its poles lie 3e-4 from one, where single precision would round them
    // onto it and its rounding would pass an offset of its own.
    struct LoopCut
    {
        double b0 = 1.0, a1 = 0.0, a2 = 0.0, state1 = 0.0, state2 = 0.0;

        void design (double cornerHz, double sampleRate) noexcept;
        void reset() noexcept { state1 = state2 = 0.0; }
        double process (double x) noexcept
        {
            const auto y = b0 * x + state1;
            state1 = -2.0 * b0 * x - a1 * y + state2;
            state2 = b0 * x - a2 * y;
            return y;
        }
    };
    static constexpr double loopCutHz = 20.0;
    LoopCut loopCutL, loopCutR;
    AntiAlias antiAliasL, antiAliasR;
    Glide amount;
    int runFor = 0; // samples of the piece in hand the loop runs
};
