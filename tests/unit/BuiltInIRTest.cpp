/*
 * Checks the length, spectrum and randomness of impulse responses synthesised from kPresets
 * entries, and what the processor holds after loading one by index. The helpers feed a preset's
 * own figures to the synthesis and reduce the result to one smoothness number. Each synthesis test
 * seeds its own generator and passes it by reference through its calls, so runs repeat while
 * successive responses draw different noise.
 */
#include "ir/BuiltInIR.h"
#include "FactoryPresets.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> synthesise (int index, double rate, juce::Random& random)
{
    const auto& p = kPresets[static_cast<size_t> (index)];
    return BuiltInIR::synthesise (p.irLength, p.irEarlySize, p.irDamping, rate, random);
}

// Lag-one autocorrelation of the left channel: white noise has none, the
// one-pole damping leaves a clear positive one.
double smoothness (const juce::AudioBuffer<float>& ir)
{
    const auto* x = ir.getReadPointer (0);
    double product = 0.0, energy = 0.0;
    for (int i = 1; i < ir.getNumSamples(); ++i)
    {
        // Neighbouring samples of independent noise multiply to a sum near zero, while filtered
        // ones tend to share a sign. The loop starts at 1 because x[0] has no predecessor, and
        // dividing by the energy takes the level out of the result.
        product += static_cast<double> (x[i]) * x[i - 1];
        energy += static_cast<double> (x[i]) * x[i];
    }
    return product / energy;
}
} // namespace

TEST (BuiltInIR, SynthesisedLengthsFollowTheDecayTimesAndRate)
{
    juce::Random random (1);
    // Lengths follow the rate and drop the fraction: preset 0 lasts 0.336 s, which is 16128
    // samples at 48 kHz and 14817.6, expected as 14817, at 44.1 kHz.
    const std::vector<std::tuple<int, double, int>> cases{
        {0, 44100.0, 14817}, {1, 44100.0, 42336},  {2, 44100.0, 42336},  {3, 44100.0, 21168},
        {4, 44100.0, 95256}, {5, 44100.0, 158760}, {6, 44100.0, 127008}, {7, 44100.0, 317520},
        {0, 48000.0, 16128}, {7, 48000.0, 345600}};

    for (const auto& [index, rate, expected] : cases)
    {
        const auto ir = synthesise (index, rate, random);
        EXPECT_EQ (ir.getNumChannels(), 2);
        EXPECT_EQ (ir.getNumSamples(), expected) << "index " << index << " at " << rate;
    }
}

TEST (BuiltInIR, DampingOnlyAboveThreshold)
{
    juce::Random random (3);
    for (int index = 0; index < 8; ++index)
    {
        // Strictly above: a damping of exactly 0.3 counts as unfiltered.
        const auto filtered = kPresets[static_cast<size_t> (index)].irDamping > 0.3f;
        const auto ir = synthesise (index, 44100.0, random);
        if (filtered)
            EXPECT_GT (smoothness (ir), 0.2) << "index " << index;
        else
            EXPECT_LT (smoothness (ir), 0.1) << "index " << index;
    }
}

TEST (BuiltInIR, ChannelsDifferAndTheNoiseRunsOnFromCallToCall)
{
    juce::Random random (11);
    const auto a = synthesise (4, 44100.0, random);
    const auto b = synthesise (4, 44100.0, random);
    // The lambda reads both buffers up to the length of a, so equal lengths must be certain before
    // it runs.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    auto differs = [] (const float* x, const float* y, int n)
    {
        for (int i = 0; i < n; ++i)
            if (x[i] != y[i])
                return true;
        return false;
    };
    EXPECT_TRUE (differs (a.getReadPointer (0), a.getReadPointer (1), a.getNumSamples()));
    EXPECT_TRUE (differs (a.getReadPointer (0), b.getReadPointer (0), a.getNumSamples()));
}

TEST (BuiltInIR, ProcessorInstallsEmbeddedAndSynthesisedIRs)
{
    VorloProcessor p;
    p.loadBuiltInIR (9);
    {
        EXPECT_EQ (p.irSource()->buffer.getNumChannels(), 2);
        EXPECT_EQ (p.irSource()->buffer.getNumSamples(), 308700);
        EXPECT_EQ (p.irSource()->sampleRate, 44100.0);
        EXPECT_EQ (p.irSource()->index, 9);
        EXPECT_EQ (p.irSource()->name, "BIG TUBE");
        EXPECT_TRUE ((p.irSource() != nullptr));
    }

    p.loadBuiltInIR (6);
    EXPECT_EQ (p.irSource()->name, "CONCERT HALL");
    // 2.4 s x 1.2, synthesised at 48 kHz.
    EXPECT_EQ (p.irSource()->buffer.getNumSamples(), 138240);

    // Neither index names a built-in IR, so both calls must leave number 6 in place.
    p.loadBuiltInIR (11);
    p.loadBuiltInIR (-1);
    EXPECT_EQ (p.irSource()->index, 6);
}

TEST (BuiltInIR, UndecodableResourceIsRefused)
{
    const char garbage[] = "RIFF....WAVEnot really audio";
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    EXPECT_FALSE (BuiltInIR::decode (garbage, sizeof (garbage), out, rate));
    EXPECT_EQ (out.getNumSamples(), 0);
}
