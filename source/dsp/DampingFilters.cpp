#include "DampingFilters.h"

namespace
{
constexpr float q = 0.7f;

// Above about half the rate the low-pass formula turns unstable; hosts running at
// 32 kHz or below would otherwise get a runaway filter from the upper HF range.
constexpr double maxCornerFraction = 0.49;
} // namespace

DampingFilters::Biquad DampingFilters::highPass (float cornerHz, double sampleRate)
{
    const auto w = std::tan (juce::MathConstants<float>::pi * cornerHz / static_cast<float> (sampleRate));
    const auto k = 1.0f / (1.0f + w / q + w * w);
    return {k, -2.0f * k, k, 2.0f * k * (w * w - 1.0f), k * (1.0f - w / q + w * w)};
}

DampingFilters::Biquad DampingFilters::lowPass (float cornerHz, double sampleRate)
{
    const auto corner = juce::jmin (cornerHz, static_cast<float> (sampleRate * maxCornerFraction));
    const auto w =
        1.0f / std::tan (juce::MathConstants<float>::pi * corner / static_cast<float> (sampleRate));
    const auto k = 1.0f / (1.0f + w / q + w * w);
    return {k, 2.0f * k, k, 2.0f * k * (1.0f - w * w), k * (1.0f - w / q + w * w)};
}

void DampingFilters::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto* filter : {&lfFilterL, &lfFilterR, &hfFilterL, &hfFilterR})
    {
        if (filter->coefficients == nullptr || filter->coefficients->getFilterOrder() != 2)
            filter->coefficients =
                new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        filter->prepare (spec);
    }
}

bool DampingFilters::needsUpdate (float lf, float hf) const
{
    return !juce::approximatelyEqual (lf, lastLf) || !juce::approximatelyEqual (hf, lastHf);
}

void DampingFilters::design (float lf, float hf, double sampleRate)
{
    const auto hp = highPass (lf, sampleRate);
    const auto lp = lowPass (hf, sampleRate);
    assign (lfFilterL, hp);
    assign (lfFilterR, hp);
    assign (hfFilterL, lp);
    assign (hfFilterR, lp);
}

void DampingFilters::assign (juce::dsp::IIR::Filter<float>& filter, const Biquad& c) noexcept
{
    auto* raw = filter.coefficients->getRawCoefficients();
    std::copy (c.begin(), c.end(), raw);
}

void DampingFilters::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = lfFilterL.processSample (left[i]);
        if (right != nullptr)
            right[i] = lfFilterR.processSample (right[i]);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = hfFilterL.processSample (left[i]);
        if (right != nullptr)
            right[i] = hfFilterR.processSample (right[i]);
    }
}
