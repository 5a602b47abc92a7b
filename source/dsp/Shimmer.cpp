#include "Shimmer.h"

#include "RingRead.h"

float Shimmer::bounded (float v) noexcept
{
    if (!std::isfinite (v))
        return 0.0f;
    return juce::jlimit (-bound, bound, v);
}

void Shimmer::prepare (double sampleRate, int maximumBlockSize)
{
    shimmerRingLength = static_cast<int> (0.2 * sampleRate);
    shimmerRingL.assign (static_cast<size_t> (shimmerRingLength), 0.0f);
    shimmerRingR.assign (static_cast<size_t> (shimmerRingLength), 0.0f);
    shimmerWritePos = 0;
    shimmerPhaseA = 0.0f;
    shimmerPhaseB = 0.5f;
    const auto blockSize = static_cast<size_t> (juce::jmax (0, maximumBlockSize));
    shimmerFeedbackL.assign (blockSize, 0.0f);
    shimmerFeedbackR.assign (blockSize, 0.0f);
    shimmerToneL = 0.0f;
    shimmerToneR = 0.0f;

    // Butterworth: Q of each section of an eighth-order low-pass.
    constexpr float sectionQ[] = {0.5098f, 0.6013f, 0.9000f, 2.5629f};
    const auto corner = static_cast<float> (0.22 * sampleRate);
    for (size_t s = 0; s < 4; ++s)
    {
        const auto design =
            juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, corner, sectionQ[s]);
        for (auto* sections : {&antiAliasL, &antiAliasR})
        {
            (*sections)[s].coefficients = new juce::dsp::IIR::Coefficients<float> (*design);
            (*sections)[s].reset();
        }
    }
}

float Shimmer::antiAlias (AntiAlias& sections, float x) noexcept
{
    for (auto& section : sections)
        x = section.processSample (x);
    if (std::isfinite (x))
        return x;
    // A huge but finite input can overflow the sections; they start again from silence.
    for (auto& section : sections)
        section.reset();
    return 0.0f;
}

void Shimmer::matchBlockLength (int numSamples)
{
    const auto n = static_cast<size_t> (numSamples);
    if (shimmerFeedbackL.size() != n || shimmerFeedbackR.size() != n)
    {
        shimmerFeedbackL.assign (n, 0.0f);
        shimmerFeedbackR.assign (n, 0.0f);
    }
}

void Shimmer::inject (juce::AudioBuffer<float>& io, int numChannels, int numSamples, Glide& amount) noexcept
{
    auto* left = io.getWritePointer (0);

    if (numChannels == 2)
    {
        auto* right = io.getWritePointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = 0.85f * amount.next();
            left[i] += g * bounded (shimmerFeedbackL[static_cast<size_t> (i)]);
            right[i] += g * bounded (shimmerFeedbackR[static_cast<size_t> (i)]);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid =
            0.5f * (shimmerFeedbackL[static_cast<size_t> (i)] + shimmerFeedbackR[static_cast<size_t> (i)]);
        left[i] += 0.85f * amount.next() * bounded (mid);
    }
}

void Shimmer::capture (const float* wetL, const float* wetR, int numSamples, double sampleRate) noexcept
{
    if (shimmerRingLength < 1)
        return;

    const auto window = static_cast<float> (juce::jmax (64, static_cast<int> (0.1 * sampleRate)));
    const auto tone =
        1.0f - std::exp (-juce::MathConstants<float>::twoPi * 3000.0f / static_cast<float> (sampleRate));
    const auto phaseStep = 1.0f / window;
    const auto twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = antiAlias (antiAliasL, std::isfinite (wetL[i]) ? wetL[i] : 0.0f);
        const auto xR = antiAlias (antiAliasR, std::isfinite (wetR[i]) ? wetR[i] : 0.0f);
        shimmerRingL[static_cast<size_t> (shimmerWritePos)] = xL;
        shimmerRingR[static_cast<size_t> (shimmerWritePos)] = xR;

        const auto pA = shimmerPhaseA;
        const auto pB = shimmerPhaseB >= 1.0f ? shimmerPhaseB - 1.0f : shimmerPhaseB;
        const auto wA = 0.5f - 0.5f * std::cos (twoPi * pA);
        const auto wB = 0.5f - 0.5f * std::cos (twoPi * pB);
        const auto rA = static_cast<float> (shimmerWritePos) - (1.0f - pA) * window;
        const auto rB = static_cast<float> (shimmerWritePos) - (1.0f - pB) * window;

        const auto yL = wA * readRing (shimmerRingL, rA) + wB * readRing (shimmerRingL, rB);
        const auto yR = wA * readRing (shimmerRingR, rA) + wB * readRing (shimmerRingR, rB);

        shimmerToneL += tone * (yL - shimmerToneL);
        shimmerToneR += tone * (yR - shimmerToneR);
        shimmerFeedbackL[static_cast<size_t> (i)] = bounded (shimmerToneL);
        shimmerFeedbackR[static_cast<size_t> (i)] = bounded (shimmerToneR);

        if (!std::isfinite (shimmerToneL))
            shimmerToneL = 0.0f;
        if (!std::isfinite (shimmerToneR))
            shimmerToneR = 0.0f;

        shimmerPhaseA += phaseStep;
        if (shimmerPhaseA >= 1.0f)
            shimmerPhaseA -= 1.0f;
        shimmerPhaseB += phaseStep;
        if (shimmerPhaseB >= 1.0f)
            shimmerPhaseB -= 1.0f;

        shimmerWritePos = (shimmerWritePos + 1) % shimmerRingLength;
    }
}
