#include "DampingFilters.h"

#include "SectionPipeline.h"

namespace
{
constexpr float q = 0.7f;

// Above about half the rate the low-pass formula turns unstable; hosts running at
// 32 kHz or below would otherwise get a runaway filter from the upper HF range.
constexpr double maxCornerFraction = 0.49;
} // namespace

float DampingFilters::highPassWarp (float cornerHz, double sampleRate)
{
    return std::tan (juce::MathConstants<float>::pi * cornerHz / static_cast<float> (sampleRate));
}

float DampingFilters::lowPassWarp (float cornerHz, double sampleRate)
{
    const auto corner = juce::jmin (cornerHz, static_cast<float> (sampleRate * maxCornerFraction));
    return 1.0f / std::tan (juce::MathConstants<float>::pi * corner / static_cast<float> (sampleRate));
}

DampingFilters::Biquad DampingFilters::highPassFromWarp (float w)
{
    const auto k = 1.0f / (1.0f + w / q + w * w);
    Biquad c{k, -2.0f * k, k, 2.0f * k * (w * w - 1.0f), k * (1.0f - w / q + w * w)};

    // At a low corner and a high rate (20 Hz at 384 kHz) w * w vanishes beside
    // 1 in single precision and the poles land on one: the filter then holds
    // any offset it is given for ever. There the design is worked out in
    // double, and the feedback nudged until 1 + a1 + a2, the distance of the
    // poles from one, keeps at least half its exact value.
    const auto wd = static_cast<double> (w), qd = static_cast<double> (q);
    const auto kd = 1.0 / (1.0 + wd / qd + wd * wd);
    const auto a1 = 2.0 * kd * (wd * wd - 1.0), a2 = kd * (1.0 - wd / qd + wd * wd);
    const auto margin = 0.5 * (1.0 + a1 + a2);
    auto distance = [&c] { return 1.0 + static_cast<double> (c[3]) + static_cast<double> (c[4]); };
    if (distance() >= margin)
        return c;
    c = {static_cast<float> (kd), static_cast<float> (-2.0 * kd), static_cast<float> (kd),
         static_cast<float> (a1), static_cast<float> (a2)};
    while (distance() < margin && c[4] < 1.0f)
        c[4] = std::nextafter (c[4], 1.0f);
    return c;
}

DampingFilters::Biquad DampingFilters::lowPassFromWarp (float w)
{
    const auto k = 1.0f / (1.0f + w / q + w * w);
    return {k, 2.0f * k, k, 2.0f * k * (1.0f - w * w), k * (1.0f - w / q + w * w)};
}

DampingFilters::Biquad DampingFilters::highPass (float cornerHz, double sampleRate)
{
    return highPassFromWarp (highPassWarp (cornerHz, sampleRate));
}

DampingFilters::Biquad DampingFilters::lowPass (float cornerHz, double sampleRate)
{
    return lowPassFromWarp (lowPassWarp (cornerHz, sampleRate));
}

void DampingFilters::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lfWarp.prepare (spec.sampleRate);
    hfWarp.prepare (spec.sampleRate);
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

void DampingFilters::reset() noexcept
{
    for (auto* filter : {&lfFilterL, &lfFilterR, &hfFilterL, &hfFilterR})
        filter->reset();
}

void DampingFilters::design (const Settings& settings)
{
    lfWarp.jumpTo (highPassWarp (settings.lf, sampleRate));
    hfWarp.jumpTo (lowPassWarp (settings.hf, sampleRate));
    lfTarget = highPassFromWarp (lfWarp.value());
    hfTarget = lowPassFromWarp (hfWarp.value());
    assign (lfFilterL, lfTarget);
    assign (lfFilterR, lfTarget);
    assign (hfFilterL, hfTarget);
    assign (hfFilterR, hfTarget);
}

void DampingFilters::glideTo (float lf, float hf, int numSamples)
{
    if (!needsUpdate (lf, hf))
    {
        // Only counts the block, which sets how long the next glide lasts.
        lfWarp.setTarget (lfWarp.targetValue(), numSamples);
        hfWarp.setTarget (hfWarp.targetValue(), numSamples);
        return;
    }
    lastLf = lf;
    lastHf = hf;
    lfWarp.setTarget (highPassWarp (lf, sampleRate), numSamples);
    hfWarp.setTarget (lowPassWarp (hf, sampleRate), numSamples);
    lfTarget = highPassFromWarp (lfWarp.targetValue());
    hfTarget = lowPassFromWarp (hfWarp.targetValue());
}

void DampingFilters::assign (SecondOrderFilter& filter, const Biquad& c) noexcept
{
    auto* raw = filter.coefficients->getRawCoefficients();
    std::copy (c.begin(), c.end(), raw);
}

void DampingFilters::process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept
{
    auto numSamples = static_cast<int> (io.getNumSamples());
    glideTo (settings.lf, settings.hf, numSamples);

    auto* left = io.getChannelPointer (0);
    auto* right = io.getNumChannels() > 1 ? io.getChannelPointer (1) : nullptr;

    // The per-sample designs end with the glides, wherever the block ends.
    const auto gliding = juce::jmin (numSamples, juce::jmax (lfWarp.samplesLeft(), hfWarp.samplesLeft()));
    if (gliding > 0)
    {
        processGliding (left, right, gliding);
        left += gliding;
        right = right != nullptr ? right + gliding : nullptr;
        numSamples -= gliding;
    }
    if (numSamples == 0)
        return;

    if (right != nullptr)
    {
        SecondOrderFilter* const sections[1][4] = {{&lfFilterL, &hfFilterL, &lfFilterR, &hfFilterR}};
        const float* const in[1][2] = {{left, right}};
        float* const out[1][2] = {{left, right}};
        SectionPipeline<2, 1>::run (sections, in, out, numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        left[i] = hfFilterL.processSample (lfFilterL.processSample (left[i]));
}

void DampingFilters::processGliding (float* left, float* right, int numSamples) noexcept
{
    // Each sample gets its own coefficients, so both sections of a channel run in
    // one pass here; the last step lands on the exact design of the target.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto hp = lfWarp.isGliding() ? highPassFromWarp (lfWarp.next()) : lfTarget;
        const auto lp = hfWarp.isGliding() ? lowPassFromWarp (hfWarp.next()) : hfTarget;
        assign (lfFilterL, hp);
        assign (hfFilterL, lp);
        left[i] = hfFilterL.processSample (lfFilterL.processSample (left[i]));
        if (right != nullptr)
        {
            assign (lfFilterR, hp);
            assign (hfFilterR, lp);
            right[i] = hfFilterR.processSample (lfFilterR.processSample (right[i]));
        }
    }
}
