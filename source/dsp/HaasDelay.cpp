/*
 * Runs the right channel through a ring buffer and blends the plain and the delayed signal while a
 * glide moves between them. A stereo block is worked in two parts: the fade covers the samples up
 * to the end of the glide, a plain loop the rest. Both feed the ring in sample order, so the delay
 * carries on unbroken.
 */
#include "HaasDelay.h"

void HaasDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    ring.resize (static_cast<std::size_t> (0.018 * spec.sampleRate) + 1);
    plain.resize (juce::jmax<std::size_t> (1, spec.maximumBlockSize));
    weight.prepare (spec.sampleRate);
    reset();
}

void HaasDelay::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writePos = 0;
}

float HaasDelay::push (float sample) noexcept
{
    ring[static_cast<std::size_t> (writePos)] = sample;
    if (++writePos == static_cast<int> (ring.size()))
        writePos = 0;
    // After the step the position is on the oldest slot: with 794 slots at 44.1 kHz, that sample
    // was pushed 793 samples ago.
    return ring[static_cast<std::size_t> (writePos)];
}

void HaasDelay::process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept
{
    const auto numSamples = static_cast<int> (wet.getNumSamples());
    weight.setTarget (settings.on ? 1.0f : 0.0f, numSamples);
    if (!settings.stereo)
    {
        weight.jumpTo (weight.targetValue());
        return;
    }
    if (ring.empty())
        return;

    auto* right = wet.getChannelPointer (1);
    // The cross-fade's arithmetic ends with the glide, wherever the block ends.
    const auto fading = juce::jmin (numSamples, weight.samplesLeft());
    crossFade (right, fading);
    // The loops only have samples left once the glide has ended, so the weight that matters here
    // is exactly 0 or 1.
    if (weight.value() > 0.0f)
    {
        for (int i = fading; i < numSamples; ++i)
            right[i] = push (right[i]);
    }
    else
    {
        for (int i = fading; i < numSamples; ++i)
            push (right[i]);
    }
}

void HaasDelay::crossFade (float* right, int numSamples) noexcept
{
    // The copy holds one prepared block, so a longer block would overrun it.
    std::copy (right, right + numSamples, plain.begin());
    for (int i = 0; i < numSamples; ++i)
    {
        const auto delayed = push (right[i]);
        right[i] = plain[static_cast<std::size_t> (i)] +
                   weight.next() * (delayed - plain[static_cast<std::size_t> (i)]);
    }
}
