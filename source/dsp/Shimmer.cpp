#include "Shimmer.h"

#include "RingRead.h"

float Shimmer::bounded (float v) noexcept
{
    if (!std::isfinite (v))
        return 0.0f;
    return juce::jlimit (-bound, bound, v);
}

void Shimmer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    length = static_cast<int> (0.2 * sampleRate);
    ringL.resize (static_cast<size_t> (length));
    ringR.resize (static_cast<size_t> (length));
    feedbackL.resize (spec.maximumBlockSize);
    feedbackR.resize (spec.maximumBlockSize);
    amount.prepare (sampleRate);

    // Butterworth: Q of each section of an eighth-order low-pass.
    constexpr float sectionQ[] = {0.5098f, 0.6013f, 0.9000f, 2.5629f};
    const auto corner = static_cast<float> (0.22 * sampleRate);
    for (size_t s = 0; s < 4; ++s)
    {
        const auto design =
            juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, corner, sectionQ[s]);
        for (auto* sections : {&antiAliasL, &antiAliasR})
            (*sections)[s].coefficients = new juce::dsp::IIR::Coefficients<float> (*design);
    }
    reset();
}

void Shimmer::reset() noexcept
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    std::fill (feedbackL.begin(), feedbackL.end(), 0.0f);
    std::fill (feedbackR.begin(), feedbackR.end(), 0.0f);
    writePos = 0;
    phaseA = 0.0f;
    phaseB = 0.5f;
    toneL = 0.0f;
    toneR = 0.0f;
    for (auto* sections : {&antiAliasL, &antiAliasR})
        for (auto& section : *sections)
            section.reset();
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
    if (feedbackL.size() != n || feedbackR.size() != n)
    {
        feedbackL.assign (n, 0.0f);
        feedbackR.assign (n, 0.0f);
    }
}

void Shimmer::inject (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept
{
    const auto numSamples = static_cast<int> (io.getNumSamples());
    matchBlockLength (numSamples);

    const auto active = settings.amount > 0.001f && !settings.frozen;
    amount.setTarget (active ? settings.amount : 0.0f, numSamples);
    running = amount.isGliding() || amount.value() > 0.0f;
    if (!running)
        return;

    auto* left = io.getChannelPointer (0);

    if (io.getNumChannels() == 2)
    {
        auto* right = io.getChannelPointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = 0.85f * amount.next();
            left[i] += g * bounded (feedbackL[static_cast<size_t> (i)]);
            right[i] += g * bounded (feedbackR[static_cast<size_t> (i)]);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = 0.5f * (feedbackL[static_cast<size_t> (i)] + feedbackR[static_cast<size_t> (i)]);
        left[i] += 0.85f * amount.next() * bounded (mid);
    }
}

void Shimmer::capture (juce::dsp::AudioBlock<const float> wet) noexcept
{
    if (!running || length < 1)
        return;

    const auto* wetL = wet.getChannelPointer (0);
    const auto* wetR = wet.getChannelPointer (1);
    const auto numSamples = static_cast<int> (wet.getNumSamples());

    const auto window = static_cast<float> (juce::jmax (64, static_cast<int> (0.1 * sampleRate)));
    const auto tone =
        1.0f - std::exp (-juce::MathConstants<float>::twoPi * 3000.0f / static_cast<float> (sampleRate));
    const auto phaseStep = 1.0f / window;
    const auto twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = antiAlias (antiAliasL, std::isfinite (wetL[i]) ? wetL[i] : 0.0f);
        const auto xR = antiAlias (antiAliasR, std::isfinite (wetR[i]) ? wetR[i] : 0.0f);
        ringL[static_cast<size_t> (writePos)] = xL;
        ringR[static_cast<size_t> (writePos)] = xR;

        const auto pA = phaseA;
        const auto pB = phaseB >= 1.0f ? phaseB - 1.0f : phaseB;
        const auto wA = 0.5f - 0.5f * std::cos (twoPi * pA);
        const auto wB = 0.5f - 0.5f * std::cos (twoPi * pB);
        const auto rA = static_cast<float> (writePos) - (1.0f - pA) * window;
        const auto rB = static_cast<float> (writePos) - (1.0f - pB) * window;

        const auto yL = wA * readRing (ringL, rA) + wB * readRing (ringL, rB);
        const auto yR = wA * readRing (ringR, rA) + wB * readRing (ringR, rB);

        toneL += tone * (yL - toneL);
        toneR += tone * (yR - toneR);
        feedbackL[static_cast<size_t> (i)] = bounded (toneL);
        feedbackR[static_cast<size_t> (i)] = bounded (toneR);

        if (!std::isfinite (toneL))
            toneL = 0.0f;
        if (!std::isfinite (toneR))
            toneR = 0.0f;

        phaseA += phaseStep;
        if (phaseA >= 1.0f)
            phaseA -= 1.0f;
        phaseB += phaseStep;
        if (phaseB >= 1.0f)
            phaseB -= 1.0f;

        writePos = (writePos + 1) % length;
    }
}
