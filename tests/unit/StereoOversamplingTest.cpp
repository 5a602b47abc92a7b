#include "dsp/StereoOversampling.h"

#include <gtest/gtest.h>

// Tolerance zero, for the same reason as the tail's: the same operations on the
// same values in the same order, so any difference is a fault; and the
// cascades are recursive, so a wrong step would not stay small and local.
//
// Both run through what the drive does with them: blocks of any length up to
// the prepared one, the oversampled signal changed in place between the two
// halves, and resets. The signal stays loud: the framework snaps states below
// 1e-8 to zero at the end of every block, which ours leaves to the chain's
// flush of denormals (the next test).
TEST (StereoOversampling, GivesTheFrameworkOversamplersOutputBitForBit)
{
    constexpr int maxBlock = 300;
    for (size_t order = 0; order <= 3; ++order)
    {
        juce::dsp::Oversampling<float> reference (
            2, order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        StereoOversampling oversampling (order);
        reference.initProcessing (maxBlock);
        oversampling.initProcessing (maxBlock);

        juce::Random random (static_cast<juce::int64> (order) + 11);
        juce::AudioBuffer<float> input (2, maxBlock), expected (2, maxBlock), actual (2, maxBlock);
        int differences = 0, compared = 0;
        float largest = 0.0f, peak = 0.0f;
        auto compare = [&] (float e, float a)
        {
            ++compared;
            peak = std::max (peak, std::abs (e));
            if (e != a)
            {
                ++differences;
                largest = std::max (largest, std::abs (e - a));
            }
        };

        for (int block = 0; block < 400; ++block)
        {
            if (random.nextInt (60) == 0)
            {
                reference.reset();
                oversampling.reset();
            }

            const auto n = 1 + random.nextInt (maxBlock);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    input.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
            const float* channels[] = {input.getReadPointer (0), input.getReadPointer (1)};
            const juce::dsp::AudioBlock<const float> in (channels, 2, static_cast<size_t> (n));

            auto up = reference.processSamplesUp (in);
            auto ours = oversampling.processSamplesUp (in);
            ASSERT_EQ (ours.getNumSamples(), up.getNumSamples()) << "order " << order;
            const auto drive = 1.0f + 3.0f * random.nextFloat();
            for (size_t c = 0; c < 2; ++c)
            {
                auto* e = up.getChannelPointer (c);
                auto* a = ours.getChannelPointer (c);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    compare (e[i], a[i]);
                    e[i] = std::tanh (drive * e[i]);
                    a[i] = std::tanh (drive * a[i]);
                }
            }

            auto expectedBlock =
                juce::dsp::AudioBlock<float> (expected).getSubBlock (0, static_cast<size_t> (n));
            auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (0, static_cast<size_t> (n));
            reference.processSamplesDown (expectedBlock);
            oversampling.processSamplesDown (actualBlock);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    compare (expected.getSample (c, i), actual.getSample (c, i));
        }

        EXPECT_EQ (differences, 0) << "order " << order << ": " << differences << " of " << compared
                                   << " samples differ, by up to " << largest;
        EXPECT_GT (peak, 0.5f) << "order " << order;
    }
}

// Without a snap at the end of every call, the filters give the same output
// however the input is cut, and with denormals flushed as the chain has them
// they still fall to exact silence after a sound.
TEST (StereoOversampling, GivesTheSameOutputHoweverTheInputIsCutAndFallsSilent)
{
    const juce::ScopedNoDenormals noDenormals;
    constexpr int length = 48000;
    juce::Random random (5);
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            input.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);

    for (size_t order = 1; order <= 3; ++order)
    {
        auto run = [&] (int piece)
        {
            StereoOversampling oversampling (order);
            oversampling.initProcessing (static_cast<size_t> (piece));
            juce::AudioBuffer<float> out (2, length);
            for (int start = 0; start < length; start += piece)
            {
                const float* channels[] = {input.getReadPointer (0, start), input.getReadPointer (1, start)};
                oversampling.processSamplesUp (
                    juce::dsp::AudioBlock<const float> (channels, 2, static_cast<size_t> (piece)));
                auto block = juce::dsp::AudioBlock<float> (out).getSubBlock (static_cast<size_t> (start),
                                                                             static_cast<size_t> (piece));
                oversampling.processSamplesDown (block);
            }
            return out;
        };
        const auto whole = run (480), single = run (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (single.getSample (c, i), whole.getSample (c, i))
                    << "order " << order << ", sample " << i;
        EXPECT_EQ (whole.getMagnitude (length - 100, 100), 0.0f) << "order " << order;
    }
}
