/*
 * Maps the wet controls to reverb settings, a tail level and the press stage's threshold and
 * ratio. The functions keep no state, and tailPowerGain() goes through tailParameters(), so the
 * gain belongs to the same settings.
 */
#include "TailSettings.h"

#include "TailNetwork.h"

juce::Reverb::Parameters tailParameters (const WetControls& c) noexcept
{
    const auto s = c.stretchAmount();
    const auto dn = juce::jlimit (0.0f, 1.0f, (c.decay - 0.5f) / 29.5f);
    const auto hn = juce::jlimit (0.0f, 1.0f, (c.hf - 1000.0f) / 19000.0f);

    juce::Reverb::Parameters p;
    // With the defaults, 8 s of decay give dn = 0.254 and the sum is 0.48 + 0.086 + 0.056 + 0.012
    // = 0.634, which TailNetwork turns into a comb feedback of about 0.88.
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
    // Freeze switches the shimmer off, so it is left out.
    return TailNetwork::powerGain (tailParameters (c));
}

float pressThresholdDb (float pressAmount, float shimmer) noexcept
{
    return -12.0f - 22.0f * pressAmount - 3.0f * shimmer;
}

float pressRatio (float pressAmount, float shimmer) noexcept
{
    return 1.0f + 7.0f * pressAmount + shimmer;
}
