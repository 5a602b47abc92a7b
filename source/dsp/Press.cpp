/*
 * Follows the peak level of each channel and turns down what rises above a threshold. process
 * turns the settings into targets for three glides and splits the block where the last of them
 * ends; processStretch then runs either a fast loop with fixed values or a loop that moves them
 * sample by sample. The envelope carries over from one stretch to the next and has room for two
 * channels, so a block may have no more.
 */
#include "Press.h"

#include "TailSettings.h"

void Press::prepare (const juce::dsp::ProcessSpec& spec)
{
    envelope.prepare (spec.sampleRate, 12.0f, 280.0f);
    for (auto* glide : {&threshold, &ratioInverse, &weight})
        glide->prepare (spec.sampleRate);
    reset();
}

void Press::reset() noexcept
{
    envelope.reset();
}

void Press::PeakEnvelope::prepare (double sampleRate, float attackMs, float releaseMs) noexcept
{
    // The coefficient is the share of the old envelope kept per sample. At 48 kHz, 12 ms gives exp
    // (-0.1309 / 12), about 0.989, and 280 ms about 0.9995; a time near zero gives 0, which
    // follows the level at once.
    const auto factor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    auto coefficient = [factor] (float ms)
    { return ms < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (factor / ms)); };
    attack = coefficient (attackMs);
    release = coefficient (releaseMs);
    reset();
}

float Press::gainFor (PeakEnvelope& envelope, size_t channel, float x, float thresholdGain,
                      float thresholdInverse, float inverseRatio) noexcept
{
    const auto env = envelope.next (channel, x);
    // With an envelope of 0.5, a threshold of 0.25 and a ratio of 4, the gain is 2 to the power
    // -0.75, about 0.595. At the threshold itself the power gives 1, so the gain does not jump
    // there. The envelope is advanced even when the gain stays 1.
    return env < thresholdGain ? 1.0f : std::pow (env * thresholdInverse, inverseRatio - 1.0f);
}

void Press::process (juce::dsp::AudioBlock<float> block, const Settings& settings) noexcept
{
    const auto n = static_cast<int> (block.getNumSamples());
    const auto thresholdDb = pressThresholdDb (settings.amount, settings.shimmer);
    const auto ratio = pressRatio (settings.amount, settings.shimmer);
    const auto active = settings.amount > 0.001f;
    // At or below the -200 dB floor the conversion returns 0, and processStretch divides by this
    // value, so the threshold has to stay above the floor.
    threshold.setTarget (juce::Decibels::decibelsToGain (thresholdDb, -200.0f), n);
    ratioInverse.setTarget (1.0f / ratio, n);
    weight.setTarget (active ? 1.0f : 0.0f, n);

    // Once faded out the stage stops: at the sample the glides end.
    splitAtGlideEnd (block,
                     juce::jmax (threshold.samplesLeft(), ratioInverse.samplesLeft(), weight.samplesLeft()),
                     [this] (juce::dsp::AudioBlock<float> stretch) { processStretch (stretch); });
}

void Press::processStretch (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto n = static_cast<int> (block.getNumSamples());
    const auto gliding = threshold.isGliding() || ratioInverse.isGliding() || weight.isGliding();
    if (!gliding && weight.value() == 0.0f)
        return;

    // The envelopes are worked on in a local copy: kept in the member, they
    // would be stored and read back around every write of a sample.
    auto env = envelope;
    // A settled weight that is not 0 is exactly 1, so the gain applies in full without a blend,
    // and the reciprocal of the threshold is worked out once.
    if (!gliding)
    {
        const auto t = threshold.value();
        const auto tInverse = 1.0f / t;
        const auto rInverse = ratioInverse.value();
        if (block.getNumChannels() == 2)
        {
            // Both envelopes in one pass, so their chains of dependent steps overlap.
            auto* left = block.getChannelPointer (0);
            auto* right = block.getChannelPointer (1);
            for (int i = 0; i < n; ++i)
            {
                left[i] = gainFor (env, 0, left[i], t, tInverse, rInverse) * left[i];
                right[i] = gainFor (env, 1, right[i], t, tInverse, rInverse) * right[i];
            }
        }
        else
        {
            auto* x = block.getChannelPointer (0);
            for (int i = 0; i < n; ++i)
                x[i] = gainFor (env, 0, x[i], t, tInverse, rInverse) * x[i];
        }
        envelope = env;
        return;
    }

    // Every channel takes the same path through the glides, which then advance once.
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        // Copies, so that the second channel starts from the same glide positions as the first.
        auto t = threshold, r = ratioInverse, w = weight;
        auto* x = block.getChannelPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto thresholdNow = t.next();
            const auto gain = gainFor (env, c, x[i], thresholdNow, 1.0f / thresholdNow, r.next());
            // A weight of 0.5 and a gain of 0.6 multiply the sample by 0.8; at weight 0 it passes
            // unchanged.
            x[i] *= 1.0f + w.next() * (gain - 1.0f);
        }
    }
    envelope = env;
    // Brings the members to where the copies ended; a glide that finishes early just stays on its
    // target.
    for (int i = 0; i < n; ++i)
    {
        threshold.next();
        ratioInverse.next();
        weight.next();
    }
}
