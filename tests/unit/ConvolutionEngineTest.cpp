#include "dsp/ConvolutionEngine.h"
#include "dsp/IRConvolution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> decayingNoise (int channels, int length, juce::uint32 seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    juce::AudioBuffer<float> ir (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i,
                          (random.nextFloat() - 0.5f) *
                              std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (length)));
    return ir;
}

// Sparse input keeps the direct convolution cheap for long IRs while
// still reaching every partition at every offset within the segments.
struct Input
{
    std::vector<std::pair<int, float>> impulses[2];
    int length = 0;
};

Input scatteredImpulses (int length, int count, juce::uint32 seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    Input input;
    input.length = length;
    for (auto& channel : input.impulses)
        for (int k = 0; k < count; ++k)
            channel.emplace_back (random.nextInt (length), random.nextFloat() - 0.5f);
    return input;
}

std::vector<float> directConvolution (const Input& input, int channel, const juce::AudioBuffer<float>& ir,
                                      int outputLength, float gain)
{
    std::vector<float> out (static_cast<size_t> (outputLength), 0.0f);
    const auto* h = ir.getReadPointer (juce::jmin (channel, ir.getNumChannels() - 1));
    for (const auto& [position, value] : input.impulses[channel])
        for (int i = 0; i < ir.getNumSamples() && position + i < outputLength; ++i)
            out[static_cast<size_t> (position + i)] += value * gain * h[i];
    return out;
}

// Feeds the engine in chunks whose lengths cycle through `pattern`.
juce::AudioBuffer<float> run (ConvolutionEngine& engine, const Input& input, int outputLength,
                              const std::vector<int>& pattern)
{
    juce::AudioBuffer<float> out (2, outputLength);
    out.clear();
    for (int c = 0; c < 2; ++c)
        for (const auto& [position, value] : input.impulses[c])
            out.addSample (c, position, value);

    size_t next = 0;
    for (int start = 0; start < outputLength;)
    {
        const auto count = juce::jmin (pattern[next++ % pattern.size()], outputLength - start);
        float* channels[2] = {out.getWritePointer (0, start), out.getWritePointer (1, start)};
        engine.process (channels, 2, count);
        start += count;
    }
    return out;
}

struct Case
{
    const char* name;
    int irLength;
    std::vector<int> chunks;
};

// IRs long enough to reach every partition size or only the direct head,
// fed in whole frames, in single samples, in uneven chunks and in large ones.
const Case cases[] = {
    {"response within the direct head", 50, {1, 63, 17}},
    {"short response, one level", 700, {512}},
    {"all levels, chunks of 64", 45000, {64}},
    {"all levels, uneven chunks", 45000, {1, 63, 17, 64, 5, 30}},
    {"chunks of 100", 20000, {100}},
    {"large chunks", 40000, {2048, 700}},
    {"partition boundary exactly", 32768 + 16384, {256}},
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

class EngineMatchesDirectConvolution : public ::testing::TestWithParam<Case>
{
};

TEST_P (EngineMatchesDirectConvolution, WithinRounding)
{
    const auto& c = GetParam();
    const auto ir = decayingNoise (2, c.irLength, 11);
    ConvolutionEngine engine (ir, 1.0f, 48000.0);

    const auto outputLength = c.irLength + 40000;
    const auto input = scatteredImpulses (outputLength - 2000, 40, 5);
    const auto out = run (engine, input, outputLength, c.chunks);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto expected = directConvolution (input, ch, ir, outputLength, 1.0f);
        float worst = 0.0f, peak = 0.0f;
        int worstAt = 0;
        for (int i = 0; i < outputLength; ++i)
        {
            peak = juce::jmax (peak, std::abs (expected[static_cast<size_t> (i)]));
            const auto error = std::abs (out.getSample (ch, i) - expected[static_cast<size_t> (i)]);
            if (error > worst)
            {
                worst = error;
                worstAt = i;
            }
        }
        EXPECT_LT (worst, 1.0e-4f * peak) << c.name << ", channel " << ch << ", worst at sample " << worstAt;
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, EngineMatchesDirectConvolution, ::testing::ValuesIn (cases));

// Every output sample is computed the same way however the calls cut the
// input: a host block of 1 and one of 4096 give the same bits, so an export at
// another block size than playback sounds the same, and a loop that feeds the
// output back (the shimmer) has no rounding of its own to spread.
TEST (ConvolutionEngine, GivesTheSameBitsHoweverTheCallsAreCut)
{
    const auto ir = decayingNoise (2, 45000, 7);
    const auto input = scatteredImpulses (85000, 400, 9);
    ConvolutionEngine wholeFrames (ir, 0.7f, 48000.0);
    const auto reference = run (wholeFrames, input, 90000, {512});

    const std::vector<int> patterns[] = {{1}, {3}, {64}, {100}, {4096}, {1, 63, 17, 64, 5, 30, 700, 2}};
    for (const auto& pattern : patterns)
    {
        ConvolutionEngine engine (ir, 0.7f, 48000.0);
        const auto out = run (engine, input, 90000, pattern);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 90000; ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i))
                    << "chunks of " << pattern.front() << ", channel " << ch << ", sample " << i;
    }
}

TEST (ConvolutionEngine, NormalisesTheLoudestChannelAndLeavesASilentIRSilent)
{
    auto ir = decayingNoise (2, 3000, 3);
    ir.applyGain (1, 0, 3000, 0.5f);
    double energy = 0.0;
    for (int i = 0; i < 3000; ++i)
        energy += static_cast<double> (ir.getSample (0, i)) * ir.getSample (0, i);

    EXPECT_NEAR (ConvolutionEngine::normalisingGain (ir), 0.125 / std::sqrt (energy), 1.0e-6);

    juce::AudioBuffer<float> silent (2, 5000);
    silent.clear();
    ConvolutionEngine quiet (silent, ConvolutionEngine::normalisingGain (silent), 48000.0);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (0, 0, 1.0f);
    quiet.process (block.getArrayOfWritePointers(), 2, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (block.getSample (0, i), 0.0f);

    // One sample of 1e-5 is an energy of 1e-10: below the floor, so it is not
    // raised to full loudness (that would be about +80 dB).
    juce::AudioBuffer<float> nearlySilent (2, 5000);
    nearlySilent.clear();
    nearlySilent.setSample (0, 10, 1.0e-5f);
    EXPECT_EQ (ConvolutionEngine::normalisingGain (nearlySilent), 1.0f);
}

TEST (ConvolutionEngine, EmptyIRPassesTheSignalThrough)
{
    ConvolutionEngine engine (juce::AudioBuffer<float>(), 1.0f, 48000.0);
    juce::AudioBuffer<float> block (2, 128);
    for (int i = 0; i < 128; ++i)
        block.setSample (0, i, std::sin (0.1f * static_cast<float> (i)));
    const juce::AudioBuffer<float> before (block);
    engine.process (block.getArrayOfWritePointers(), 2, 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (block.getSample (0, i), before.getSample (0, i), 1.0e-5f);
}

// A new IR fades in over 50 ms while the old one, still ringing, fades
// out, then only the new one plays.
TEST (IRConvolution, FadesFromTheOldIRToTheNew)
{
    constexpr double rate = 48000.0;
    const int block = 480;
    auto unit = [] (float value)
    {
        juce::AudioBuffer<float> ir (2, 1);
        ir.setSample (0, 0, value);
        ir.setSample (1, 0, value);
        return std::make_unique<ConvolutionEngine> (ir, 1.0f, 48000.0);
    };

    EngineHandOver engines;
    IRConvolution convolution (engines);
    convolution.prepare ({rate, static_cast<juce::uint32> (block), 2});
    juce::AudioBuffer<float> audio (2, block);
    auto processOnes = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 1.0f, block);
        convolution.process (juce::dsp::AudioBlock<float> (audio));
    };

    processOnes();
    EXPECT_FLOAT_EQ (audio.getSample (0, 10), 1.0f) << "passes through before any response";

    engines.publish (unit (1.0f));
    convolution.pickUp();
    processOnes();
    EXPECT_NEAR (audio.getSample (0, 10), 1.0f, 1.0e-5f) << "the first response plays at once";

    engines.publish (unit (-1.0f));
    convolution.pickUp();
    processOnes();
    EXPECT_NEAR (audio.getSample (0, 0), 1.0f, 1.0e-3f);
    EXPECT_LT (audio.getSample (1, block - 1), audio.getSample (1, 0)) << "moving towards the new response";
    for (int b = 0; b < 5; ++b)
        processOnes();
    EXPECT_NEAR (audio.getSample (0, block - 1), -1.0f, 1.0e-5f) << "only the new response after 50 ms";

    // An engine that has heard only silence for longer than its IR holds
    // nothing to fade out: the next one plays from its first sample.
    audio.clear();
    convolution.process (juce::dsp::AudioBlock<float> (audio));
    engines.publish (unit (0.5f));
    convolution.pickUp();
    processOnes();
    EXPECT_NEAR (audio.getSample (0, 0), 0.5f, 1.0e-5f);
}
} // namespace
