/*
 * Convolves the block in place with the current engine and, for a while after a change, blends in
 * the engine it replaced. pickUp moves engines between the two slots, process runs them and counts
 * the fade down, and the length of the silence at the input decides whether a replaced engine
 * still has a tail to fade. An engine belongs to this stage until it is retired, and its slot is
 * emptied or refilled at that point so that it is not used again.
 */
#include "IRConvolution.h"

IRConvolution::~IRConvolution()
{
    handOver.retire (std::exchange (current, nullptr));
    handOver.retire (std::exchange (fading, nullptr));
}

void IRConvolution::prepare (const juce::dsp::ProcessSpec& spec)
{
    handOver.retire (std::exchange (current, nullptr));
    handOver.retire (std::exchange (fading, nullptr));

    fadeBuffer.setSize (2, juce::jmax (1, static_cast<int> (spec.maximumBlockSize)));
    fadeLength = juce::jmax (1, juce::roundToInt (0.05 * spec.sampleRate));
    fadeRemaining = 0;
    silentFor = std::numeric_limits<int>::max();
}

void IRConvolution::reset() noexcept
{
    handOver.retire (std::exchange (fading, nullptr));
    fadeRemaining = 0;
}

void IRConvolution::pickUp() noexcept
{
    auto* engine = handOver.take();
    if (engine == nullptr)
        return;

    // At most two engines run at once: one arriving during a fade cuts off the oldest, and any new
    // fade starts from the engine that was current.
    handOver.retire (std::exchange (fading, nullptr));
    if (current != nullptr && silentFor < current->length())
    {
        fading = current;
        fadeRemaining = fadeLength;
    }
    else
        handOver.retire (current);
    current = engine;
}

float IRConvolution::irPower() const noexcept
{
    const auto power = current != nullptr ? current->loudestOctavePower() : 1.0f;
    return fading != nullptr ? juce::jmax (power, fading->loudestOctavePower()) : power;
}

void IRConvolution::process (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = static_cast<int> (juce::jmin<size_t> (2, block.getNumChannels()));
    const auto numSamples = static_cast<int> (block.getNumSamples());
    if (current == nullptr || numChannels == 0)
        return;

    // Counted to the sample, so whether the next engine fades in does not
    // depend on where the blocks are cut.
    auto trailing = numSamples;
    // Each channel searches only the silent end the one before it left. In 8 samples, a left
    // channel last sounding at index 4 leaves 3, and a right one sounding at index 6 cuts that to
    // 1. This has to come before the engines overwrite the input.
    for (int ch = 0; ch < numChannels && trailing > 0; ++ch)
    {
        const auto* x = block.getChannelPointer (static_cast<size_t> (ch));
        auto i = numSamples;
        while (i > numSamples - trailing && x[i - 1] == 0.0f)
            --i;
        trailing = numSamples - i;
    }
    silentFor = trailing < numSamples
                    ? trailing
                    : silentFor + juce::jmin (numSamples, std::numeric_limits<int>::max() - silentFor);

    float* channels[2] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer (static_cast<size_t> (ch));

    if (fading == nullptr)
    {
        current->process (channels, numChannels, numSamples);
        return;
    }

    // The old engine needs the same input, so it is copied before the current engine writes over
    // the block.
    float* old[2] = {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        old[ch] = fadeBuffer.getWritePointer (ch);
        juce::FloatVectorOperations::copy (old[ch], channels[ch], numSamples);
    }
    fading->process (old, numChannels, numSamples);
    current->process (channels, numChannels, numSamples);

    // At 48 kHz the fade lasts 2400 samples, so the old gain is 0.5 after 1200; past the end it
    // stays at 0 for the rest of the block.
    for (int i = 0; i < numSamples; ++i)
    {
        // Linear, old engine from 1 to 0 over the fade.
        const auto oldGain =
            static_cast<float> (juce::jmax (0, fadeRemaining - i)) / static_cast<float> (fadeLength);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = channels[ch][i] * (1.0f - oldGain) + old[ch][i] * oldGain;
    }

    fadeRemaining = juce::jmax (0, fadeRemaining - numSamples);
    if (fadeRemaining == 0)
        handOver.retire (std::exchange (fading, nullptr));
}
