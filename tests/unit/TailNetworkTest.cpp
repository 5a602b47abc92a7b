#include "dsp/TailNetwork.h"

#include <gtest/gtest.h>

namespace
{
enum class Layout
{
    stereo,
    mono,
    mixed // a random layout for every block
};

struct Difference
{
    int samples = 0; // that are not bit for bit the framework's
    float largest = 0.0f;
    float peak = 0.0f; // of the framework's output, so a silent run cannot pass
};

juce::Reverb::Parameters randomParameters (juce::Random& random)
{
    auto unit = [&random] { return random.nextInt (4) == 0 ? 0.0f : random.nextFloat(); };
    juce::Reverb::Parameters p;
    p.roomSize = unit();
    p.damping = unit();
    p.wetLevel = unit();
    p.dryLevel = unit();
    p.width = unit();
    // Either side of the freeze threshold, which is inclusive.
    constexpr float freezeModes[] = {0.0f, 0.0f, 0.0f, 0.49f, 0.5f, 1.0f};
    p.freezeMode = freezeModes[random.nextInt (6)];
    return p;
}

// Drives both through the same random session: block lengths from one sample
// to several stretches and not multiples of the vector width, new settings
// (which glide), freezes held for a while, resets, preparations at another
// rate, bypassed blocks, and input that is noise or silence (so frozen and
// decaying tails are compared too).
Difference compareSession (double rate, Layout layout, int seed)
{
    juce::dsp::Reverb reference;
    TailNetwork network;
    constexpr int maxBlock = 2048;
    auto prepare = [&] (double r)
    {
        const juce::dsp::ProcessSpec spec{r, static_cast<juce::uint32> (maxBlock), 2};
        reference.prepare (spec);
        network.prepare (spec);
    };
    prepare (rate);

    juce::Random random (seed);
    juce::AudioBuffer<float> expected (2, maxBlock), actual (2, maxBlock);
    constexpr int lengths[] = {1, 2, 3, 5, 31, 64, 100, 128, 129, 255, 256, 512, 777, 2048};
    Difference difference;
    auto loud = true;

    for (int block = 0; block < 500; ++block)
    {
        const auto event = random.nextInt (50);
        if (event == 0)
        {
            reference.reset();
            network.reset();
        }
        else if (event == 1)
        {
            prepare (rate);
        }
        else if (event < 12)
        {
            const auto p = randomParameters (random);
            // The network keeps the damping's corner in hertz where the framework
            // keeps its pole: the framework is handed the pole the network uses.
            auto framework = p;
            framework.damping = std::pow (p.damping * 0.4f, static_cast<float> (48000.0 / rate)) / 0.4f;
            reference.setParameters (framework);
            network.setParameters (p);
        }
        if (random.nextInt (8) == 0)
            loud = !loud;

        const auto n = lengths[random.nextInt (static_cast<int> (std::size (lengths)))];
        const auto channels =
            layout == Layout::stereo ? 2 : (layout == Layout::mono ? 1 : 1 + random.nextInt (2));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                expected.setSample (c, i, loud ? 2.0f * random.nextFloat() - 1.0f : 0.0f);
        actual.makeCopyOf (expected, true);

        auto expectedBlock = juce::dsp::AudioBlock<float> (expected)
                                 .getSubsetChannelBlock (0, static_cast<size_t> (channels))
                                 .getSubBlock (0, static_cast<size_t> (n));
        auto actualBlock = juce::dsp::AudioBlock<float> (actual)
                               .getSubsetChannelBlock (0, static_cast<size_t> (channels))
                               .getSubBlock (0, static_cast<size_t> (n));
        juce::dsp::ProcessContextReplacing<float> expectedContext (expectedBlock),
            actualContext (actualBlock);
        expectedContext.isBypassed = actualContext.isBypassed = random.nextInt (100) == 0;
        reference.process (expectedContext);
        network.process (actualContext);

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto e = expected.getSample (c, i), a = actual.getSample (c, i);
                difference.peak = std::max (difference.peak, std::abs (e));
                if (e != a)
                {
                    ++difference.samples;
                    difference.largest = std::max (difference.largest, std::abs (e - a));
                }
            }
        }
    }
    return difference;
}
} // namespace

// At 44.1 kHz, where the lines' lengths are the framework's, and handed the
// damping pole the network uses, the framework does the network's operations
// in its order but for its denormal guard, whose rounding (0.1's last bit,
// 7.5e-9) and the pole's last bit are all that may differ. A step out of order
// or a line reading the wrong sample differs by the signal itself; in a freeze
// the combs keep any difference for ever.
TEST (TailNetwork, GivesTheFrameworkReverbsOutputButForItsRounding)
{
    struct Case
    {
        double rate;
        Layout layout;
        int seed;
    };
    const Case cases[] = {
        {44100.0, Layout::stereo, 1}, {44100.0, Layout::stereo, 2}, {44100.0, Layout::stereo, 3},
        {44100.0, Layout::mono, 5},   {44100.0, Layout::mixed, 6},
    };
    for (const auto& c : cases)
    {
        const auto difference = compareSession (c.rate, c.layout, c.seed);
        EXPECT_LT (difference.largest, 1.0e-4f * difference.peak)
            << c.rate << " Hz, layout " << static_cast<int> (c.layout) << ": largest difference "
            << difference.largest;
        EXPECT_GT (difference.peak, 0.1f) << c.rate << " Hz, layout " << static_cast<int> (c.layout);
    }
}
