#include "TailSettings.h"

juce::Reverb::Parameters tailParameters (const WetControls& c) noexcept
{
    const auto s = c.stretchAmount();
    const auto dn = juce::jlimit (0.0f, 1.0f, (c.decay - 0.5f) / 29.5f);
    const auto hn = juce::jlimit (0.0f, 1.0f, (c.hf - 1000.0f) / 19000.0f);

    juce::Reverb::Parameters p;
    p.roomSize =
        juce::jlimit (0.45f, 0.995f, 0.48f + 0.34f * dn + 0.08f * c.density + 0.05f * s + 0.04f * c.delay);
    p.damping = juce::jlimit (0.12f, 0.88f, 0.82f - 0.52f * hn - 0.12f * c.shimmer);
    p.wetLevel = 0.5f + 0.35f * c.density;
    p.dryLevel = 0.0f;
    p.width = juce::jlimit (0.75f, 1.0f, 0.86f + 0.14f * c.shimmer);
    p.freezeMode = c.frozen ? 1.0f : 0.0f;
    return p;
}

float tailLevel (const WetControls& c) noexcept
{
    return juce::jlimit (0.0f, 1.15f, c.tail * (0.82f + 0.18f * c.stretchAmount() + 0.1f * c.shimmer));
}

float tailPowerGain (const WetControls& c) noexcept
{
    // The network's own constants: input gain 0.015 on the sum of the channels,
    // eight combs, feedback 0.7 + 0.28 x room size, wet gain 3 x level split by
    // the width. Freeze switches the shimmer off, so it is left out.
    const auto p = tailParameters (c);
    const auto feedback = p.roomSize * 0.28f + 0.7f;
    const auto wet = p.wetLevel * 3.0f;
    const auto wet1 = 0.5f * wet * (1.0f + p.width), wet2 = 0.5f * wet * (1.0f - p.width);
    constexpr auto input = 2.0f * 0.015f;
    return input * input * 8.0f / (1.0f - feedback * feedback) * (wet1 * wet1 + wet2 * wet2);
}

float pressThresholdDb (float pressAmount, float shimmer) noexcept
{
    return -12.0f - 22.0f * pressAmount - 3.0f * shimmer;
}

float pressRatio (float pressAmount, float shimmer) noexcept
{
    return 1.0f + 7.0f * pressAmount + shimmer;
}
