#include "dsp/SectionPipeline.h"
#include "dsp/Shimmer.h"

#include <gtest/gtest.h>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Four different sections, so a lane that took its neighbour's coefficients
// or input would show.
std::array<Coefficients::Ptr, 4> designs (double rate)
{
    return {Coefficients::makeLowPass (rate, 0.22 * rate, 0.5098f),
            Coefficients::makeHighPass (rate, 40.0, 0.7f), Coefficients::makeLowPass (rate, 3000.0, 2.5629f),
            Coefficients::makePeakFilter (rate, 900.0, 1.2f, 3.0f)};
}

// The same sections run one after another, a sample at a time, block after
// block: the pipeline must give the same samples and leave the same states,
// whatever the block lengths, including those shorter than the pipeline.
template <size_t depth, size_t groups> void expectSameAsInSeries()
{
    constexpr auto chains = SectionPipeline<depth, groups>::chains;
    const auto coefficients = designs (48000.0);
    SecondOrderFilter piped[groups][4], serial[groups][4];
    SecondOrderFilter* pipedLanes[groups][4];
    for (size_t g = 0; g < groups; ++g)
        for (size_t k = 0; k < 4; ++k)
        {
            piped[g][k].coefficients = serial[g][k].coefficients = coefficients[(k + g) % 4];
            pipedLanes[g][k] = &piped[g][k];
        }

    juce::Random random (3);
    int differences = 0;
    for (const int length : {1, 2, 3, 64, 5, 1, 333, 4, 2, 128})
    {
        std::vector<float> samples[groups][chains], expected[groups][chains];
        const float* in[groups][chains];
        float* out[groups][chains];
        for (size_t g = 0; g < groups; ++g)
            for (size_t c = 0; c < chains; ++c)
            {
                auto& x = samples[g][c];
                for (int i = 0; i < length; ++i)
                    x.push_back (2.0f * random.nextFloat() - 1.0f);
                expected[g][c] = x;
                for (auto& v : expected[g][c])
                    for (size_t k = c * depth; k < (c + 1) * depth; ++k)
                        v = serial[g][k].processSample (v);
                in[g][c] = out[g][c] = x.data();
            }

        SectionPipeline<depth, groups>::run (pipedLanes, in, out, length);
        for (size_t g = 0; g < groups; ++g)
        {
            for (size_t c = 0; c < chains; ++c)
                differences += samples[g][c] != expected[g][c];
            for (size_t k = 0; k < 4; ++k)
                differences += piped[g][k].state() != serial[g][k].state();
        }
    }
    EXPECT_EQ (differences, 0);
}
} // namespace

TEST (SectionPipeline, GivesTheSectionsInSeriesBitForBit)
{
    expectSameAsInSeries<4, 2>(); // the shimmer's anti-aliasing: one chain of four per channel
    expectSameAsInSeries<2, 1>(); // the damping: high-pass then low-pass, both channels in one vector
    expectSameAsInSeries<4, 1>();
    expectSameAsInSeries<2, 2>();
}

// Huge but finite samples overflow the shimmer's anti-aliasing sections; they
// must start again from silence instead of carrying the overflow on, so the
// shimmer keeps transposing what follows.
TEST (Shimmer, RecoversFromOverflowingSamples)
{
    constexpr int block = 256;
    Shimmer shimmer;
    shimmer.prepare ({48000.0, block, 2});
    juce::AudioBuffer<float> io (2, block);
    std::vector<float> in (block);
    auto play = [&] (float spike)
    {
        for (int i = 0; i < block; ++i)
            in[static_cast<size_t> (i)] = 0.5f * std::sin (0.13f * static_cast<float> (i));
        std::fill (in.begin() + 100, in.begin() + 116, spike);
        io.clear();
        shimmer.inject (juce::dsp::AudioBlock<float> (io), {1.0f});
        float* channels[] = {in.data(), in.data()};
        shimmer.capture (juce::dsp::AudioBlock<const float> (channels, 2, block));
    };

    play (std::numeric_limits<float>::max());
    for (auto v : shimmer.feedbackLeft())
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= Shimmer::bound);

    for (int b = 0; b < 40; ++b)
        play (0.0f);
    auto peak = 0.0f;
    for (auto v : shimmer.feedbackLeft())
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.05f);
}
