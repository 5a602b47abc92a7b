#include "../support/BehaviourRender.h"
#include "dsp/DampingFilters.h"
#include "dsp/SecondOrderFilter.h"
#include "ir/BuiltInIR.h"

#include <gtest/gtest.h>

using namespace Behaviour;

namespace
{
Behaviour::Setup with (Behaviour::Setup base, std::vector<std::pair<const char*, float>> values)
{
    return [base, values] (VorloProcessor& p)
    {
        base (p);
        for (const auto& [id, value] : values)
            set (p, id, value);
    };
}
} // namespace

// The shimmer feeds the reverb's own output back into it: with a loud IR
// (normalise off) or at a high rate it used to howl for ever at full scale.
TEST (ReverbBehaviour, TheShimmerLoopDiesAwayWhateverTheIRAndRate)
{
    const std::vector<std::pair<const char*, float>> extreme{
        {VorloParams::shimmer, 1.0f}, {VorloParams::tail, 1.0f},  {VorloParams::decay, 30.0f},
        {VorloParams::density, 1.0f}, {VorloParams::delay, 1.0f}, {VorloParams::hf, 20000.0f},
        {VorloParams::stretch, 4.0f}};
    const struct
    {
        const char* name;
        Behaviour::Setup setup;
        double rate;
    } cases[] = {{"DARK SHIMMER, normalise off", program (8, false), 48000.0},
                 {"SMALL ROOM, normalise off", program (0, false), 96000.0},
                 {"EVERLASTING, normalise off, shimmer 1",
                  with (program (10, false), {{VorloParams::shimmer, 1.0f}}), 44100.0},
                 {"CATHEDRAL at its extremes", with (program (7), extreme), 192000.0}};

    // A loop that sustains holds its level (it howled at -4 to -15 dBFS); one
    // that loses energy every pass keeps falling once the IR (up to 24 s
    // here) has played.
    for (const auto& c : cases)
    {
        const auto out = render (c.setup, c.rate, 512, burst (c.rate, 0.3), 40.0);
        const auto late = levelDb (out, c.rate, 36.0, 40.0);
        EXPECT_LT (late, -30.0) << c.name;
        EXPECT_TRUE (late < -200.0 || late < levelDb (out, c.rate, 30.0, 34.0) - 3.0) << c.name;
    }
}

// The shimmer's loop runs through the tail's combs and sustains the lines that
// lie on a comb's harmonics and that its grains read in phase; with the combs'
// lengths cut down to whole samples, one comb at 48 kHz made a lattice of them
// and the two programs with the most shimmer decayed 10 to 42 % differently
// there than at every other rate.
TEST (ReverbBehaviour, TheShimmerProgramsDecayAlikeAtEveryRate)
{
    constexpr double centres[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
    auto times = [&centres] (int index, double rate)
    {
        const auto seconds = 12.0 + 1.2 * kPresets[static_cast<size_t> (index)].decay;
        const auto out = render (with (program (index), {{VorloParams::wet, 1.0f}}), rate, 512,
                                 std::vector<float> (1, 0.5f), seconds);
        std::vector<double> t;
        for (const auto c : centres)
            t.push_back (c < rate / 4.0 ? t30 (out.left, rate, c) : 0.0);
        return t;
    };
    const struct
    {
        int index;
        std::vector<double> rates;
    } cases[] = {{10, {44100.0, 96000.0}}, {8, {22050.0}}};
    for (const auto& c : cases)
    {
        const auto reference = times (c.index, 48000.0);
        for (const auto rate : c.rates)
        {
            const auto t = times (c.index, rate);
            for (size_t b = 0; b < t.size(); ++b)
            {
                if (t[b] > 0.0)
                {
                    EXPECT_NEAR (t[b] / reference[b], 1.0, 0.1)
                        << c.index << " at " << rate << " Hz, " << centres[b] << " Hz: " << t[b]
                        << " s against " << reference[b] << " s";
                }
            }
        }
    }
}

// The shimmer's two grains, half a window apart, used to pass the multiples of
// 20 Hz at full gain and the rest at less; where a tail line's harmonics met
// that grid (every 300 Hz), lines grew pass by pass up to +62 dB above the tail
// around them, louder on one side, and the tail drifted right by up to 3 dB.
TEST (ReverbBehaviour, TheShimmerTailStaysBalancedAndFreeOfLines)
{
    const struct
    {
        int index;
        double rate;
    } cases[] = {{10, 48000.0}, {10, 44100.0}, {8, 48000.0}, {10, 96000.0}};
    for (const auto& c : cases)
    {
        const auto out = render (program (c.index), c.rate, 512, burst (c.rate, 0.3), 30.0);
        for (const auto& [from, to] : {std::pair (3.0, 8.0), {8.0, 15.0}, {15.0, 30.0}})
        {
            const auto a = static_cast<size_t> (from * c.rate), b = static_cast<size_t> (to * c.rate);
            const auto level = levelDb (out, c.rate, from, to);
            if (level < -100.0)
                continue;
            EXPECT_NEAR (rmsDb (out.right, a, b) - rmsDb (out.left, a, b), 0.0, 1.5)
                << c.index << " at " << c.rate << " Hz, " << from << "-" << to << " s";
            if (level > -60.0)
            {
                EXPECT_LT (strongestLineDb (out, c.rate, from, to), 30.0)
                    << c.index << " at " << c.rate << " Hz, " << from << "-" << to << " s";
            }
        }
    }
}

TEST (ReverbBehaviour, TheSameSettingsRenderTheSameAudioBitForBit)
{
    for (const auto index : {4, 10})
    {
        const auto input = burst (48000.0, 0.3);
        const auto a = render (program (index), 48000.0, 512, input, 1.0);
        const auto b = render (program (index), 48000.0, 512, input, 1.0);
        EXPECT_EQ (a.left, b.left) << index;
        EXPECT_EQ (a.right, b.right) << index;
    }

    const auto first = BuiltInIR::load (4, 48000.0), second = BuiltInIR::load (4, 48000.0);
    const auto other = BuiltInIR::load (5, 48000.0);
    ASSERT_EQ (first.buffer.getNumSamples(), second.buffer.getNumSamples());
    EXPECT_EQ (std::memcmp (first.buffer.getReadPointer (1), second.buffer.getReadPointer (1),
                            sizeof (float) * static_cast<size_t> (first.buffer.getNumSamples())),
               0);
    EXPECT_NE (other.buffer.getSample (0, 1000), first.buffer.getSample (0, 1000));
}

// An export at another block size than playback must sound the same. Every
// stage computes each sample the same way however the host cuts its blocks
// (the convolution only ever transforms whole frames, the drive's oversampling
// filters no longer snap at the end of each call), so the output is the same
// to the last bit; the shimmer's loop would carry any difference round and round.
TEST (ReverbBehaviour, TheOutputDoesNotDependOnTheHostsBlockSize)
{
    const struct
    {
        const char* name;
        Behaviour::Setup setup;
    } settings[] = {{"PLATE, shimmer 1, press 1, drive 1, delay 1, haas 1",
                     with (program (4), {{VorloParams::shimmer, 1.0f},
                                         {VorloParams::press, 1.0f},
                                         {VorloParams::drive, 1.0f},
                                         {VorloParams::delay, 1.0f},
                                         {VorloParams::haas, 1.0f}})},
                    {"DARK SHIMMER, normalise off", program (8, false)},
                    {"CATHEDRAL, frozen", with (program (7), {{VorloParams::freeze, 1.0f}})}};

    for (const auto rate : {44100.0, 192000.0})
        for (const auto& [name, setup] : settings)
        {
            const auto input = burst (rate, 0.3);
            const auto reference = render (setup, rate, 512, input, 1.5);
            for (const auto block : {1, 64, 333, 4096, 65536})
            {
                const auto other = render (setup, rate, block, input, 1.5);
                EXPECT_TRUE (other.left == reference.left && other.right == reference.right)
                    << name << " at " << rate << " Hz, block " << block << ": "
                    << differenceDb (reference, other) << " dB";
            }
        }
}

// The same at one rate in a second, with switches and amounts automated at
// samples between any two blocks' edges, short enough for an emulator.
TEST (ReverbBehaviour, AShortRenderWithAutomationIsTheSameAtEveryBlockSize)
{
    constexpr double rate = 48000.0;
    const std::vector<Change> changes{
        {4817, VorloParams::freeze, 1.0f},     {9601, VorloParams::shimmer, 0.0f},
        {11003, VorloParams::delay, 1.0f},     {14011, VorloParams::freeze, 0.0f},
        {14013, VorloParams::predelay, 90.0f}, {16007, VorloParams::drive, 0.0f},
        {20011, VorloParams::shimmer, 1.0f},   {24001, VorloParams::haas, 1.0f}};
    const auto input = burst (rate, 0.2);
    const auto reference = render (program (8), rate, 512, input, 1.0, changes);
    for (const auto block : {1, 7, 64, 4096})
    {
        const auto other = render (program (8), rate, block, input, 1.0, changes);
        EXPECT_TRUE (other.left == reference.left && other.right == reference.right)
            << "block " << block << ": " << differenceDb (reference, other) << " dB";
    }
}

// The shimmer loop at full amount through a loud IR at one rate, in a few
// seconds: once the input and the IR have gone, a loop that loses energy every
// pass keeps falling, where one that sustains holds its level (it howled at
// -4 to -15 dBFS).
TEST (ReverbBehaviour, AShortRenderOfTheShimmerLoopFalls)
{
    constexpr double rate = 48000.0;
    const auto out =
        render (with (program (0, false), {{VorloParams::shimmer, 1.0f}, {VorloParams::tail, 1.0f}}), rate,
                512, burst (rate, 0.3), 5.0);
    const auto early = levelDb (out, rate, 1.0, 2.0), late = levelDb (out, rate, 4.0, 5.0);
    EXPECT_LT (late, -30.0) << early << " dB, then " << late << " dB";
    EXPECT_LT (late, early - 6.0) << early << " dB, then " << late << " dB";
}

// The tail's old denormal guard rounded the circulating signal and left a tone
// near -120 dBFS that never went away.
TEST (ReverbBehaviour, ATailKeepsFallingBelowMinus140dBFS)
{
    const auto out =
        render (with (program (4), {{VorloParams::shimmer, 0.0f}}), 48000.0, 512, burst (48000.0, 0.3), 40.0);
    EXPECT_LT (levelDb (out, 48000.0, 36.0, 40.0), -140.0);
}

TEST (ReverbBehaviour, TheWetLevelHoldsAcrossRates)
{
    auto wetLevel = [] (const Behaviour::Setup& setup, double rate)
    {
        const auto out =
            render (with (setup, {{VorloParams::wet, 1.0f}}), rate, 512, flatNoise (rate, 1.0), 3.0);
        return levelDb (out, rate, 0.0, 3.0);
    };
    auto custom = [] (bool normalise)
    {
        return [normalise] (VorloProcessor& p)
        {
            constexpr double sourceRate = 44100.0;
            juce::AudioBuffer<float> room (2, static_cast<int> (sourceRate));
            juce::Random random (44);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < room.getNumSamples(); ++i)
                    room.setSample (c, i,
                                    (2.0f * random.nextFloat() - 1.0f) * std::exp (-6.9f * i / 44100.0f));
            p.setCurrentProgram (1);
            set (p, VorloParams::normalize, normalise ? 1.0f : 0.0f);
            p.installCustomIR (std::move (room), sourceRate, "CUSTOM");
        };
    };
    // SPRING is a synthesised room stretched to twice its length, BIG TUBE a
    // recording: normalised by their mean power over the band of the rate they
    // played at, and SPRING synthesised over the whole band of that rate, they
    // were up to 3.4 dB quieter at 192 kHz and 3.1 dB at 22.05 kHz. The input
    // has one spectrum at every rate: a burst shaped by filters that bend near
    // each rate's top made AMBIANCE seem half a decibel quieter at 192 kHz.
    const std::pair<const char*, Behaviour::Setup> cases[] = {
        {"PLATE, normalise off", program (4, false)},
        {"SPRING", program (2)},
        {"BIG TUBE", program (9)},
        {"AMBIANCE", program (3)},
        {"a 44.1 kHz response", custom (true)},
        {"a 44.1 kHz response, normalise off", custom (false)}};
    for (const auto& [name, setup] : cases)
    {
        const auto reference = wetLevel (setup, 48000.0);
        for (const auto rate : {22050.0, 44100.0, 96000.0, 192000.0})
            EXPECT_NEAR (wetLevel (setup, rate), reference, 0.5) << name << " at " << rate << " Hz";
    }
}

// In single precision a 20 Hz high-pass at 384 kHz had its poles on one and
// held an offset for ever.
TEST (ReverbBehaviour, TheLowCutLetsGoOfAnOffsetAtEveryRate)
{
    for (const auto rate : {48000.0, 192000.0, 384000.0, 768000.0})
    {
        const auto design = DampingFilters::highPass (20.0f, rate);
        SecondOrderFilter filter;
        filter.coefficients = new juce::dsp::IIR::Coefficients<float> (design[0], design[1], design[2], 1.0f,
                                                                       design[3], design[4]);
        filter.reset();
        for (int i = 0; i < static_cast<int> (rate); ++i)
            filter.processSample (0.5f);
        auto last = 1.0f;
        for (int i = 0; i < static_cast<int> (rate); ++i)
            last = filter.processSample (0.0f);
        EXPECT_LT (std::abs (last), 1.0e-6f) << rate;
    }
}

// The host stops calling once the reported tail has passed: it must cover the
// decay to -96 dBFS of the settings in force, and freeze rings for ever.
TEST (ReverbBehaviour, TheReportedTailCoversTheDecay)
{
    const std::pair<const char*, Behaviour::Setup> cases[] = {
        {"CHAMBER", program (1)},
        {"PLATE", program (4)},
        {"DARK SHIMMER", program (8)},
        // A reversed IR gives its energy back at its end, so every pass of the
        // shimmer's loop plays the whole IR again: the tail was still at
        // -40 dBFS when the reported one ended.
        {"SPRING reversed, normalise off", with (program (2, false), {{VorloParams::direction, 1.0f}})},
        // An IR at its own level is louder and takes longer to fall: this one
        // was still at -94 dBFS.
        {"EVERLASTING, normalise off", program (10, false)}};
    for (const auto& [name, setup] : cases)
    {
        VorloProcessor p;
        p.prepareToPlay (48000.0, 512);
        setup (p);
        p.prepareToPlay (48000.0, 512);
        const auto reported = p.getTailLengthSeconds();
        const auto out = render (setup, 48000.0, 512, burst (48000.0, 0.3), 0.3 + reported + 0.5);
        const auto after = static_cast<size_t> ((0.3 + reported) * 48000.0);
        auto peak = 0.0f;
        for (auto i = after; i < out.left.size(); ++i)
            peak = juce::jmax (peak, std::abs (out.left[i]), std::abs (out.right[i]));
        EXPECT_LT (juce::Decibels::gainToDecibels (peak), -96.0f)
            << name << ", reported " << reported << " s";
        EXPECT_LT (reported, 90.0) << name;

        set (p, VorloParams::freeze, 1.0f);
        EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    }
}
