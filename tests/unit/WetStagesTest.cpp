#include "../support/TransitionAnalysis.h"
#include "dsp/DampingFilters.h"
#include "dsp/Drive.h"
#include "dsp/HaasDelay.h"
#include "dsp/HannWindow.h"
#include "dsp/Press.h"
#include "dsp/Shimmer.h"
#include "dsp/TailSettings.h"
#include "dsp/ThreeTapDelay.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::dsp::AudioBlock<float> stereo (float* left, float* right, size_t numSamples)
{
    static thread_local float* channels[2];
    channels[0] = left;
    channels[1] = right;
    return juce::dsp::AudioBlock<float> (channels, 2, numSamples);
}
} // namespace

TEST (TailSettings, DefaultsAndLimits)
{
    const WetControls defaults;
    const auto p = tailParameters (defaults);
    EXPECT_NEAR (p.roomSize, 0.634f, 0.001f);
    EXPECT_NEAR (p.damping, 0.30f, 1e-5f);
    EXPECT_NEAR (p.wetLevel, 0.745f, 1e-5f);
    EXPECT_EQ (p.dryLevel, 0.0f);
    EXPECT_NEAR (p.width, 0.86f, 1e-5f);
    EXPECT_EQ (p.freezeMode, 0.0f);
    EXPECT_NEAR (tailLevel (defaults), 0.474f, 0.001f);

    WetControls dark;
    dark.hf = 1000.0f;
    dark.shimmer = 1.0f;
    EXPECT_NEAR (tailParameters (dark).damping, 0.70f, 1e-5f);
    dark.hf = 20000.0f;
    EXPECT_NEAR (tailParameters (dark).damping, 0.18f, 1e-5f);

    WetControls widest;
    widest.tail = 1.0f;
    widest.stretch = 4.0f;
    widest.shimmer = 1.0f;
    widest.frozen = true;
    EXPECT_NEAR (tailLevel (widest), 1.1f, 1e-5f);
    EXPECT_EQ (tailParameters (widest).freezeMode, 1.0f);

    EXPECT_FLOAT_EQ (pressThresholdDb (1.0f, 0.0f), -34.0f);
    EXPECT_FLOAT_EQ (pressRatio (1.0f, 0.0f), 8.0f);
    EXPECT_FLOAT_EQ (pressThresholdDb (1.0f, 1.0f), -37.0f);
    EXPECT_FLOAT_EQ (pressRatio (1.0f, 1.0f), 9.0f);
}

// A steady input settles on the static curve y = tanh(k x) / k x M, limited to
// +-4: the oversampling filters pass a constant unchanged.
TEST (Drive, SteadyInputFollowsTheCurveAndTheLimit)
{
    struct Case
    {
        float press, drive, in, expected;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0f, 5.0f, 4.0f},
        {0.0f, 0.0f, -0.25f, -0.25f},
        {0.0f, 1.0f, 100.0f, 0.3f},
        {0.0f, 1.0f, 0.001f, 0.0012f},
        {0.5f, 0.5f, -0.4f, std::tanh (2.5f * -0.4f) / 2.5f * 1.375f},
        {1.0f, 0.0f, 0.1f, 0.155f},
        {1.0f, 0.0f, 100.0f, 4.0f},
        {0.0f, 0.0f, nan, 0.0f},
        {0.0f, 1.0f, nan, 0.0f},
        {0.0f, 0.0f, -std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto& c : cases)
    {
        Drive drive;
        drive.prepare ({48000.0, 256, 2});
        std::vector<float> left (256), right (256);
        for (int block = 0; block < 8; ++block)
        {
            std::fill (left.begin(), left.end(), c.in);
            std::fill (right.begin(), right.end(), c.in);
            drive.process (stereo (left.data(), right.data(), 256), {c.press, c.drive});
        }
        EXPECT_NEAR (left.back(), c.expected, 1e-4f)
            << "press " << c.press << " drive " << c.drive << " in " << c.in;
        EXPECT_EQ (left.back(), right.back());
    }
}

// Per sample at 48 kHz, the harmonics of an 11 kHz note at -1 dBFS fold back
// as inharmonic tones (15 kHz at -13 dB, 7 kHz at -24 dB, 19 kHz at -34 dB).
TEST (Drive, HighNotesDoNotFoldBack)
{
    Drive drive;
    drive.prepare ({48000.0, 512, 2});
    std::vector<float> left (288 * 512), right;
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = static_cast<float> (0.64 * std::sin (juce::MathConstants<double>::twoPi * 11000.0 *
                                                       static_cast<double> (i) / 48000.0));
    right = left;
    for (size_t start = 0; start < left.size(); start += 512)
        drive.process (stereo (left.data() + start, right.data() + start, 512), {0.0f, 1.0f});

    const auto worst = Analysis::worstProduct (left, 48000, 11000.0);
    EXPECT_LT (worst.levelDb, -60.0) << "at " << worst.frequency << " Hz";
}

TEST (ThreeTapDelay, EchoTapsAt48k)
{
    ThreeTapDelay echo;
    echo.prepare ({48000.0, 30000, 2});
    EXPECT_EQ (echo.ringLength(), 33600);

    std::vector<float> left (30000, 0.0f), right (30000, 0.0f);
    left[0] = right[0] = 1.0f;
    echo.process (stereo (left.data(), right.data(), 30000), {1.0f});

    const std::tuple<int, float, float> taps[] = {
        {7200, 0.5f, 0.15f}, {14400, 0.105f, 0.35f}, {26400, 0.22f, 0.066f}};
    for (const auto& [offset, l, r] : taps)
    {
        EXPECT_NEAR (left[static_cast<size_t> (offset)], l, l * 0.001f);
        EXPECT_NEAR (right[static_cast<size_t> (offset)], r, r * 0.001f);
    }

    double total = 0.0;
    for (size_t i = 1; i < left.size(); ++i)
        total += std::abs (left[i]);
    // Interpolation may spread under a thousandth of each echo onto the next sample.
    EXPECT_NEAR (total, 0.5 + 0.105 + 0.22, 1e-3) << "exactly three echoes, no feedback";
}

// Blocks are worked on four samples at a time and in chunks written before
// they are read; one sample at a time neither applies. At 44.1 kHz the taps
// fall between samples, and the ring wraps several times.
TEST (ThreeTapDelay, SameEchoesWhateverTheBlockLength)
{
    constexpr int length = 100000;
    juce::Random random (11);
    std::vector<float> input (2 * length);
    for (auto& v : input)
        v = 2.0f * random.nextFloat() - 1.0f;

    auto render = [&input] (int block)
    {
        ThreeTapDelay echo;
        echo.prepare ({44100.0, 4096, 2});
        std::vector<float> left (input.begin(), input.begin() + length),
            right (input.begin() + length, input.end());
        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min (block, length - start);
            echo.process (stereo (left.data() + start, right.data() + start, static_cast<size_t> (n)),
                          {0.7f});
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    const auto oneByOne = render (1);
    for (const int block : {3, 64, 333, 4096})
        EXPECT_TRUE (render (block) == oneByOne) << "block " << block;
}

TEST (HaasDelay, RightChannelDelayedByEighteenMilliseconds)
{
    HaasDelay haas;
    haas.prepare ({48000.0, 2000, 2});
    EXPECT_EQ (haas.delaySamples(), 863);

    std::vector<float> left (2000, 0.0f), right (2000, 0.0f);
    right[10] = 1.0f;
    haas.process (stereo (left.data(), right.data(), 2000), {true, true});
    EXPECT_EQ (std::max_element (right.begin(), right.end()) - right.begin(), 873);
}

TEST (Shimmer, TransposesAnOctaveUpAndBoundsTheFeedback)
{
    constexpr double rate = 48000.0;
    Shimmer shimmer;
    shimmer.prepare ({rate, 480, 2});
    EXPECT_EQ (shimmer.ringLength(), 9600);
    // The loop's delay is a time: 512 samples at 48 kHz, whatever the block.
    ASSERT_EQ (shimmer.loopDelay(), 512);

    // A second of a 1 kHz sine through the capture in blocks of the loop's
    // delay, so the stored feedback lines up with the block; measure it at 1
    // and 2 kHz over the last block.
    std::vector<float> in (512), captured;
    juce::AudioBuffer<float> io (1, 512);
    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < 512; ++i)
            in[static_cast<size_t> (i)] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f *
                                                           static_cast<float> (block * 512 + i) / 48000.0f);
        shimmer.inject (juce::dsp::AudioBlock<float> (io), {0.01f});
        shimmer.capture (stereo (in.data(), in.data(), 512));
    }
    auto level = [&] (float hz)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < 512; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * hz * (99 * 512 + i) / rate;
            re += shimmer.feedbackLeft()[static_cast<size_t> (i)] * std::cos (phase);
            im += shimmer.feedbackLeft()[static_cast<size_t> (i)] * std::sin (phase);
        }
        return std::hypot (re, im) / 256.0;
    };
    EXPECT_GT (level (2000.0f), 0.15);
    EXPECT_LT (level (1000.0f), 0.05);

    // A loud signal is bounded before it is stored.
    std::vector<float> loud (512, 50.0f);
    shimmer.capture (stereo (loud.data(), loud.data(), 512));
    for (auto v : shimmer.feedbackLeft())
        EXPECT_LE (std::abs (v), Shimmer::bound);

    // Injection at 0.85 x amount, mono as the mid of both sides.
    io.clear();
    shimmer.inject (juce::dsp::AudioBlock<float> (io), {0.01f});
    EXPECT_NEAR (io.getSample (0, 511), 0.0085f * Shimmer::bounded (shimmer.feedbackLeft()[511]), 1e-7f);
}

// Two grains half a window apart sum to one, so a steady input comes out
// steady from the moment the grains reach back no further than the start, and
// the loop's high-pass then takes it away: a grain reading a slot not yet
// written, or weighed with the wrong phase, shows as a dip that it passes.
TEST (Shimmer, SteadyInputComesOutSteadyThroughEveryWrap)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        Shimmer shimmer;
        shimmer.prepare ({rate, 333, 2});
        std::vector<float> in (333, 0.5f);
        juce::AudioBuffer<float> io (1, 333);
        float lowest = 1.0f, highest = 0.0f;
        for (int block = 0; block * 333 < static_cast<int> (1.5 * rate); ++block)
        {
            shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
            shimmer.capture (stereo (in.data(), in.data(), 333));
            // The grains reach a window back, to before the start, and the
            // high-pass takes a while to settle on the step that makes.
            if (block * 333 < static_cast<int> (0.3 * rate))
                continue;
            const auto [low, high] =
                std::minmax_element (shimmer.feedbackLeft().begin(), shimmer.feedbackLeft().end());
            lowest = std::min (lowest, *low);
            highest = std::max (highest, *high);
        }
        // The two phases are accumulated apart, so their float rounding lets
        // the weights' sum stray from one by a few parts in ten thousand.
        EXPECT_NEAR (lowest, 0.0f, 2.5e-4f) << rate;
        EXPECT_NEAR (highest, 0.0f, 2.5e-4f) << rate;
    }
}

// Below 640 Hz a grain's window is longer than the ring; its reads must still
// wrap into the ring, not run off its start.
TEST (Shimmer, StaysInsideItsRingAtTheLowestRates)
{
    constexpr double rate = 200.0;
    Shimmer shimmer;
    shimmer.prepare ({rate, 64, 2});
    ASSERT_LT (shimmer.ringLength(), 64);
    std::vector<float> in (64, 0.5f);
    juce::AudioBuffer<float> io (1, 64);
    for (int block = 0; block < 40; ++block)
    {
        shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
        shimmer.capture (stereo (in.data(), in.data(), 64));
    }
    for (auto v : shimmer.feedbackLeft())
        EXPECT_NEAR (v, 0.0f, 2.5e-4f);
}

// An IR with an offset gives the lowest frequencies a gain far above the
// octaves the loop is held by: an offset that reached the loop went round and
// round long after the IR had played. Whatever the rate, the loop now passes
// no offset and keeps the audible band.
TEST (Shimmer, TheLoopPassesNothingBelowTheAudibleBand)
{
    for (const double rate : {22050.0, 48000.0, 384000.0})
    {
        // Three seconds of `input` through the capture; the mean and RMS of
        // what the loop stores over the last one and a half.
        auto stored = [rate] (const std::function<float (double)>& input)
        {
            Shimmer shimmer;
            shimmer.prepare ({rate, 4096, 2});
            const auto n = shimmer.loopDelay();
            std::vector<float> in (static_cast<size_t> (n));
            juce::AudioBuffer<float> io (1, n);
            double sum = 0.0, energy = 0.0;
            int counted = 0;
            const auto blocks = static_cast<int> (3.0 * rate) / n;
            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < n; ++i)
                    in[static_cast<size_t> (i)] = input (static_cast<double> (block * n + i) / rate);
                shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
                shimmer.capture (stereo (in.data(), in.data(), static_cast<size_t> (n)));
                if (block < blocks / 2)
                    continue;
                for (const auto v : shimmer.feedbackLeft())
                {
                    sum += v;
                    energy += static_cast<double> (v) * v;
                    ++counted;
                }
            }
            return std::pair (sum / counted, std::sqrt (energy / counted));
        };
        EXPECT_LT (std::abs (stored ([] (double) { return 0.5f; }).first), 1.0e-5) << rate; // -100 dBFS
        // A 200 Hz tone's octave (0.25 at 400 Hz, RMS 0.18) keeps its level.
        const auto tone = stored (
            [] (double t) {
                return 0.25f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 200.0 * t));
            });
        EXPECT_GT (tone.second, 0.15) << rate;
    }
}

TEST (HannWindow, WithinAFloatStepOfTheExactWeight)
{
    constexpr int count = 1 << 20;
    std::vector<float> phases (count), weights (count);
    for (int i = 0; i < count; ++i)
        phases[static_cast<size_t> (i)] = static_cast<float> (i) / static_cast<float> (count);
    HannWindow::weigh (phases.data(), weights.data(), count);

    double worst = 0.0;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        const auto exact = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * phases[i]);
        worst = std::max (worst, std::abs (weights[i] - exact));
    }
    EXPECT_LT (worst, 1.2e-7);
    EXPECT_EQ (weights[0], 0.0f);
    EXPECT_EQ (weights[count / 2], 1.0f);
}

// Read at twice the speed, a 15 kHz component becomes 30 kHz, which at 48 kHz
// folds back to 18 kHz; the octave of a 1 kHz one lands at 2 kHz as it should.
TEST (Shimmer, HighNotesDoNotFoldBackFromTheOctave)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512; // the loop's delay, so each block's feedback is whole
    Shimmer shimmer;
    shimmer.prepare ({rate, block, 2});
    std::vector<float> in (block), out;
    juce::AudioBuffer<float> io (1, block);
    for (int b = 0; b < 300; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto t = static_cast<double> (b * block + i) / rate;
            in[static_cast<size_t> (i)] =
                static_cast<float> (0.25 * (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t) +
                                            std::sin (juce::MathConstants<double>::twoPi * 15000.0 * t)));
        }
        shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
        shimmer.capture (stereo (in.data(), in.data(), block));
        out.insert (out.end(), shimmer.feedbackLeft().begin(), shimmer.feedbackLeft().end());
    }
    EXPECT_LT (Analysis::levelAt (out, static_cast<int> (rate), 18000.0, 2000.0), -40.0);
}

TEST (DampingFilters, DesignMatchesTheFrameworkAndStaysStableBelowFortyKilohertz)
{
    const auto hp = DampingFilters::highPass (20.0f, 44100.0);
    const auto lp = DampingFilters::lowPass (20000.0f, 44100.0);
    const auto refHp = juce::dsp::IIR::Coefficients<float>::makeHighPass (44100.0, 20.0f, 0.7f);
    const auto refLp = juce::dsp::IIR::Coefficients<float>::makeLowPass (44100.0, 20000.0f, 0.7f);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (hp[i], refHp->coefficients[static_cast<int> (i)], 1e-6f);
        EXPECT_NEAR (lp[i], refLp->coefficients[static_cast<int> (i)], 1e-6f);
    }

    // At 32 kHz a 20 kHz corner lies above half the rate: the section must still
    // have both poles inside the unit circle (|a2| < 1 and |a1| < 1 + a2).
    const auto limited = DampingFilters::lowPass (20000.0f, 32000.0);
    EXPECT_LT (std::abs (limited[4]), 1.0f);
    EXPECT_LT (std::abs (limited[3]), 1.0f + limited[4]);
}

// What the shimmer stores must not depend on how its input is cut: the chain
// hands it pieces as short as one sample.
TEST (Shimmer, StoresTheSameFeedbackWhateverThePieces)
{
    constexpr double rate = 48000.0;
    juce::Random random (5);
    std::vector<float> left (96 * 512), right (96 * 512);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }
    auto run = [&] (int piece)
    {
        Shimmer shimmer;
        shimmer.prepare ({rate, 512, 2});
        std::vector<float> stored;
        juce::AudioBuffer<float> io (2, piece);
        for (int start = 0; start < static_cast<int> (left.size()); start += piece)
        {
            io.clear();
            shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
            shimmer.capture (stereo (left.data() + start, right.data() + start, static_cast<size_t> (piece)));
            if ((start + piece) % 512 == 0)
                stored.insert (stored.end(), shimmer.feedbackLeft().begin(), shimmer.feedbackLeft().end());
        }
        return stored;
    };
    const auto whole = run (512);
    for (const auto piece : {1, 64, 256})
        EXPECT_EQ (run (piece), whole) << piece;
}

// Once its glides have settled, the press is the framework's compressor with its
// attack, release, threshold and ratio: the same envelope, the same gain law.
TEST (Press, SettledIsTheFrameworksCompressor)
{
    struct Case
    {
        double rate;
        Press::Settings settings;
    };
    const Case cases[] = {{48000.0, {1.0f, 0.0f}}, {44100.0, {0.4f, 0.0f}}, {96000.0, {0.7f, 1.0f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto n = static_cast<size_t> (c.rate * 1.5);
        std::vector<float> left (n), right (n);
        juce::Random random (5);
        for (size_t i = 0; i < n; ++i)
        {
            // Bursts that rise above the threshold and fall below it, louder on the left.
            const auto level = (i / 4000) % 2 == 0 ? 0.5f : 0.005f;
            left[i] = level * (random.nextFloat() * 2.0f - 1.0f);
            right[i] = 0.5f * level * (random.nextFloat() * 2.0f - 1.0f);
        }
        auto expectedLeft = left, expectedRight = right;

        const juce::dsp::ProcessSpec spec{c.rate, 512, 2};
        Press press;
        press.prepare (spec);
        juce::dsp::Compressor<float> compressor;
        compressor.setAttack (12.0f);
        compressor.setRelease (280.0f);
        compressor.setThreshold (pressThresholdDb (c.settings.amount, c.settings.shimmer));
        compressor.setRatio (pressRatio (c.settings.amount, c.settings.shimmer));
        compressor.prepare (spec);

        for (size_t start = 0; start < n; start += 512)
        {
            const auto count = std::min<size_t> (512, n - start);
            press.process (stereo (left.data() + start, right.data() + start, count), c.settings);
            auto expected = stereo (expectedLeft.data() + start, expectedRight.data() + start, count);
            compressor.process (juce::dsp::ProcessContextReplacing<float> (expected));
        }

        // The first half second holds the fade in; after it both follow one law.
        float largest = 0.0f, loudest = 0.0f;
        for (auto i = n / 3; i < n; ++i)
        {
            largest = std::max (
                {largest, std::abs (left[i] - expectedLeft[i]), std::abs (right[i] - expectedRight[i])});
            loudest = std::max (loudest, std::abs (expectedLeft[i]));
        }
        EXPECT_GT (loudest, 0.1f);
        EXPECT_LT (largest, 1.0e-5f * loudest);
    }
}
