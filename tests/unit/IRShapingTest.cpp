#include "ir/IRShaping.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, static_cast<float> (i + 1) * (c == 0 ? 1.0f : -0.5f));
    return b;
}
} // namespace

TEST (IRShaping, StretchOneAtEqualRatesIsTheSource)
{
    const auto source = ramp (2, 1000);
    const auto shaped = IRShaping::shape (source, 44100.0, 44100.0, 1.0f, false);
    ASSERT_EQ (shaped.getNumSamples(), 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (shaped.getSample (c, i), source.getSample (c, i));
}

TEST (IRShaping, LengthsFollowRateAndStretchAndStopAtOneMinute)
{
    struct Case
    {
        int sourceLength;
        double sourceRate, hostRate;
        float stretch;
        int expected;
    };
    const Case cases[] = {
        {308700, 44100.0, 48000.0, 1.0f, 336000},
        {308700, 44100.0, 48000.0, 2.0f, 672000},
        {30 * 48000, 48000.0, 48000.0, 4.0f, 2880000}, // 30 s at x4 is cut to a minute
        {1, 44100.0, 48000.0, 0.1f, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ (IRShaping::shapedLength (c.sourceLength, c.sourceRate, c.hostRate, c.stretch), c.expected);

    const auto shaped = IRShaping::shape (ramp (1, 308700), 44100.0, 48000.0, 2.0f, false);
    EXPECT_EQ (shaped.getNumSamples(), 672000);
    // Linear interpolation between neighbours: half-way points land between them.
    // Every sample is scaled by the rates' ratio (the stretch keeps the level),
    // so the IR says as much per second at 48 kHz as at 44.1 kHz.
    EXPECT_NEAR (shaped.getSample (0, 1), (1.0f + 44100.0f / 96000.0f) * 44100.0f / 48000.0f, 1e-4f);
}

TEST (IRShaping, CutHappensBeforeReversal)
{
    const auto source = ramp (1, 48000 * 30);
    const auto shaped = IRShaping::shape (source, 48000.0, 48000.0, 4.0f, true);
    ASSERT_EQ (shaped.getNumSamples(), 2880000);
    // The reversed IR starts at what was the one-minute point of the
    // stretched source (15 s into the source), not at its end.
    EXPECT_NEAR (shaped.getSample (0, 0), 48000.0f * 15.0f, 2.0f);
    EXPECT_EQ (shaped.getSample (0, 2879999), 1.0f);
}

TEST (IRShaping, ReversalSkipsSingleSampleIRs)
{
    const auto one = IRShaping::shape (ramp (1, 1), 48000.0, 48000.0, 1.0f, true);
    ASSERT_EQ (one.getNumSamples(), 1);
    EXPECT_EQ (one.getSample (0, 0), 1.0f);

    const auto two = IRShaping::shape (ramp (2, 2), 48000.0, 48000.0, 1.0f, true);
    EXPECT_EQ (two.getSample (0, 0), 2.0f);
    EXPECT_EQ (two.getSample (0, 1), 1.0f);
    EXPECT_EQ (two.getSample (1, 0), -1.0f);
}

TEST (IRShaping, NonFiniteSourceSamplesBecomeSilence)
{
    auto source = ramp (1, 8);
    source.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    source.setSample (0, 5, std::numeric_limits<float>::infinity());
    const auto shaped = IRShaping::shape (source, 48000.0, 48000.0, 1.0f, false);
    EXPECT_EQ (shaped.getSample (0, 3), 0.0f);
    EXPECT_EQ (shaped.getSample (0, 5), 0.0f);
    EXPECT_EQ (shaped.getSample (0, 4), 5.0f);
}

// Resampled down (a 48 kHz IR in a 22.05 kHz session, or compressed by a
// stretch below one), the top of the source's band must not fold back into the
// IR: an 18 kHz tone played at 22.05 kHz came back at 4 kHz. What lies
// within the new band keeps its level.
TEST (IRShaping, ResamplingDownFoldsNothingBackIntoTheBand)
{
    auto tone = [] (double frequency)
    {
        juce::AudioBuffer<float> source (1, 48000);
        for (int i = 0; i < 48000; ++i)
            source.setSample (
                0, i,
                static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0)));
        return source;
    };
    auto rms = [] (const juce::AudioBuffer<float>& b)
    { return b.getRMSLevel (0, 2000, b.getNumSamples() - 4000); };

    for (const auto& [hostRate, stretch] : {std::pair{22050.0, 1.0f}, std::pair{48000.0, 0.5f}})
    {
        const auto perSample = static_cast<float> (48000.0 / hostRate);
        const auto high = IRShaping::shape (tone (18000.0), 48000.0, hostRate, stretch, false);
        EXPECT_LT (rms (high), 0.001f * perSample) << hostRate << " Hz, stretch " << stretch;
        const auto low = IRShaping::shape (tone (1000.0), 48000.0, hostRate, stretch, false);
        EXPECT_NEAR (rms (low), perSample * std::sqrt (0.5f), 0.01f * perSample)
            << hostRate << " Hz, stretch " << stretch;
    }
}
