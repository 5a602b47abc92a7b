/*
 * Plays noise through a processor, replaces one block with a hazard, then plays four more noise
 * blocks and compares their level with the one measured just before. The run is repeated for each
 * program, in stereo and then in mono, with a new processor each time. Within a run the same
 * processor meets the hazards in table order, so each reference level is taken after the recovery
 * from the previous one. The buffer is processed in place and therefore has to be refilled before
 * every call.
 */
#include "../support/AudioChecks.h"
#include "Parameters.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

// What a broken upstream plug-in or a glitching interface can send: each of these
// may disturb the block that carries it, never the blocks after it, in any program.
namespace
{
constexpr int blockSize = 256;

enum class Hazard
{
    nan,
    positiveInfinity,
    negativeInfinity,
    nanInOneChannel,
    denormals,
    fullScaleSquare
};

struct HazardCase
{
    Hazard hazard;
    const char* name;
    // True where the hazard consists of finite numbers; then even the block that carries it must
    // come out finite.
    bool finiteInput;
};

constexpr HazardCase hazards[] = {
    {Hazard::nan, "NaN", false},
    {Hazard::positiveInfinity, "+inf", false},
    {Hazard::negativeInfinity, "-inf", false},
    {Hazard::nanInOneChannel, "NaN in one channel only", false},
    {Hazard::denormals, "denormals", true},
    {Hazard::fullScaleSquare, "full-scale square", true},
};

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
}

void fillHazard (juce::AudioBuffer<float>& b, Hazard hazard, juce::Random& random)
{
    // Noise goes in first, so the cases that overwrite only some samples leave the rest as
    // ordinary signal.
    fillNoise (b, random);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    switch (hazard)
    {
    case Hazard::nan:
    case Hazard::positiveInfinity:
    case Hazard::negativeInfinity:
    {
        const auto value = hazard == Hazard::nan ? nan : hazard == Hazard::positiveInfinity ? inf : -inf;
        // The first and last samples of the block are hit as well as one inside it.
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (const auto i : {0, 77, blockSize - 1})
                b.setSample (c, i, value);
        break;
    }
    case Hazard::nanInOneChannel:
        // Samples 0, 5, 10 and so on up to 255 of the last channel, which in mono is the only one.
        for (int i = 0; i < blockSize; i += 5)
            b.setSample (b.getNumChannels() - 1, i, nan);
        break;
    case Hazard::denormals:
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i,
                             (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * 3.0f);
        break;
    case Hazard::fullScaleSquare:
        // Sixteen samples up and sixteen down make a period of 32 samples, 1500 Hz at 48 kHz.
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, (i / 16) % 2 == 0 ? 1.0f : -1.0f);
        break;
    }
}

// Takes the minimum over the channels, so one that has fallen silent cannot hide behind another
// that still sounds.
float quietestChannelRms (const juce::AudioBuffer<float>& b)
{
    auto rms = std::numeric_limits<float>::max();
    for (int c = 0; c < b.getNumChannels(); ++c)
        rms = std::min (rms, b.getRMSLevel (c, 0, b.getNumSamples()));
    return rms;
}

struct NonFiniteInput : ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (NonFiniteInput, OnlyTheCarryingBlockIsAffected)
{
    const auto program = GetParam();
    juce::MidiBuffer midi;

    for (const auto channels : {2, 1})
    {
        VorloProcessor p;
        p.prepareToPlay (48000.0, blockSize);
        p.setCurrentProgram (program);
        // Wet only, so what is measured is the effect and not the untouched dry copy.
        setParameter (p, VorloParams::wet, 1.0f);
        p.flushPendingIRRebuild();

        juce::Random random (program);
        juce::AudioBuffer<float> block (channels, blockSize);

        // Let the engine take the IR on its own thread and the tail fill up.
        for (int b = 0; b < 60; ++b)
        {
            // Sixty blocks are 0.32 s of audio. The first twelve also sleep 25 ms each, which
            // gives other threads about 0.3 s of real time.
            fillNoise (block, random);
            p.processBlock (block, midi);
            if (b < 12)
                juce::Thread::sleep (25);
        }

        for (const auto& [hazard, name, finiteInput] : hazards)
        {
            SCOPED_TRACE (juce::String (name) + ", " + juce::String (channels) + " channel(s)");

            fillNoise (block, random);
            p.processBlock (block, midi);
            const auto before = quietestChannelRms (block);
            // Without this floor a silent effect would make the later comparison with a tenth of
            // its level meaningless.
            ASSERT_GT (before, 1.0e-4f) << "the effect must be sounding before the hazard";

            fillHazard (block, hazard, random);
            p.processBlock (block, midi);
            if (finiteInput)
            {
                EXPECT_TRUE (allFinite (block)) << "finite input must give finite output";
            }

            for (int b = 0; b < 4; ++b)
            {
                fillNoise (block, random);
                p.processBlock (block, midi);
                ASSERT_TRUE (allFinite (block)) << "block " << b << " after the hazard";
                // A tenth of the earlier level allows a fall of up to 20 dB.
                EXPECT_GT (quietestChannelRms (block), 0.1f * before)
                    << "block " << b << " after the hazard: the effect must keep sounding";
            }
        }
    }
}

// The upper end is exclusive: the last program run is kNumPresets - 1.
INSTANTIATE_TEST_SUITE_P (EveryProgram, NonFiniteInput, ::testing::Range (0, kNumPresets));
