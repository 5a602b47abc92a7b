/*
 * Blends a stored copy of the input with the wet signal. For each block, pushDry has to run before
 * the input is processed and mix afterwards with the same length, since the dry buffer is what
 * links them. The mix splits the block where the longer weight glide ends: per-sample arithmetic
 * before that point, whole-buffer operations after it.
 */
#include "DryWetMix.h"

#include "Finite.h"

namespace
{
// Exact at the ends: a gain of 1 copies and a gain of 0 adds nothing, so the
// input comes out bit for bit at wet 0.
void copyScaled (float* out, const float* in, float gain, int n) noexcept
{
    if (gain == 1.0f)
        juce::FloatVectorOperations::copy (out, in, n);
    else if (gain == 0.0f)
        juce::FloatVectorOperations::clear (out, n);
    else
        juce::FloatVectorOperations::copyWithMultiply (out, in, gain, n);
}

// Skipping a zero gain is more than a saving: 0 times a NaN is still NaN, and adding zero can
// change the sign of a negative zero.
void addScaled (float* out, const float* in, float gain, int n) noexcept
{
    if (gain == 1.0f)
        juce::FloatVectorOperations::add (out, in, n);
    else if (gain != 0.0f)
        juce::FloatVectorOperations::addWithMultiply (out, in, gain, n);
}
} // namespace

void DryWetMix::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Two channels even for mono, because mixStretch asks for both read pointers. Existing memory
    // is reused when it is large enough, and reset then clears the contents.
    dry.setSize (2, static_cast<int> (spec.maximumBlockSize), false, false, true);
    for (auto* glide : {&dryWeight, &wetWeight})
        glide->prepare (spec.sampleRate);
    reset();
}

void DryWetMix::reset() noexcept
{
    dry.clear();
}

// The block may have at most two channels and the prepared maximum length, as the copy is not
// resized here.
void DryWetMix::pushDry (juce::dsp::AudioBlock<float> io) noexcept
{
    const auto n = static_cast<int> (io.getNumSamples());
    for (size_t k = 0; k < io.getNumChannels(); ++k)
    {
        auto* x = io.getChannelPointer (k);
        juce::FloatVectorOperations::copy (dry.getWritePointer (static_cast<int> (k)), x, n);
        silenceNonFinite (x, n);
    }
}

void DryWetMix::mix (juce::dsp::AudioBlock<float> io, juce::dsp::AudioBlock<const float> wet,
                     const Settings& settings) noexcept
{
    const auto length = static_cast<int> (io.getNumSamples());
    // The weights need not add up to 1: wet 0.25 with gain 2 gives 0.75 dry and 0.5 wet.
    dryWeight.setTarget (1.0f - settings.wet, length);
    wetWeight.setTarget (settings.wet * settings.gain, length);
    // The gliding arithmetic ends with the glides, wherever the block ends.
    const auto gliding = juce::jmin (length, juce::jmax (dryWeight.samplesLeft(), wetWeight.samplesLeft()));
    mixStretch (io.getSubBlock (0, static_cast<size_t> (gliding)),
                wet.getSubBlock (0, static_cast<size_t> (gliding)), 0);
    // Both glides are over by here, so this stretch takes the steady path; the offset keeps the
    // dry copy aligned with the shortened blocks.
    mixStretch (io.getSubBlock (static_cast<size_t> (gliding)),
                wet.getSubBlock (static_cast<size_t> (gliding)), gliding);
}

void DryWetMix::mixStretch (juce::dsp::AudioBlock<float> io, juce::dsp::AudioBlock<const float> wet,
                            int offset) noexcept
{
    const auto n = static_cast<int> (io.getNumSamples());
    // Either stretch can be empty: the first when nothing glides, the second when a glide fills
    // the block.
    if (n == 0)
        return;
    const auto stereo = io.getNumChannels() == 2;

    const auto* dryL = dry.getReadPointer (0, offset);
    const auto* dryR = dry.getReadPointer (1, offset);
    const auto* wetL = wet.getChannelPointer (0);
    const auto* wetR = wet.getChannelPointer (1);
    auto* outL = io.getChannelPointer (0);
    auto* outR = stereo ? io.getChannelPointer (1) : nullptr;

    if (dryWeight.isGliding() || wetWeight.isGliding())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto d = dryWeight.next();
            const auto w = wetWeight.next();
            if (outR != nullptr)
            {
                outL[i] = d * dryL[i] + w * wetL[i];
                outR[i] = d * dryR[i] + w * wetR[i];
            }
            else
            {
                // Half of each wet channel: weights of 0.5, dry 0.4 and wet 0.6 and 0.2 give 0.2 +
                // 0.15 + 0.05 = 0.4.
                outL[i] = d * dryL[i] + 0.5f * w * wetL[i] + 0.5f * w * wetR[i];
            }
        }
        return;
    }

    const auto dryGain = dryWeight.value();
    const auto wetGain = wetWeight.value();
    if (stereo)
    {
        for (auto [out, d, w] : {std::tuple{outL, dryL, wetL}, std::tuple{outR, dryR, wetR}})
        {
            // The scaled copy overwrites the output, so it has to come before the add, and the wet
            // block must not share memory with it.
            copyScaled (out, d, dryGain, n);
            addScaled (out, w, wetGain, n);
        }
    }
    else
    {
        copyScaled (outL, dryL, dryGain, n);
        addScaled (outL, wetL, 0.5f * wetGain, n);
        addScaled (outL, wetR, 0.5f * wetGain, n);
    }
}
