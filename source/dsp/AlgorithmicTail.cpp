/*
 * Runs the convolved block through the network and mixes the result back in under it. Each process
 * call sets both glide targets once, then splitAtGlideEnd passes the block on to processStretch,
 * split by what is left of the input fade. A stretch is copied or faded into tailBuffer, replaced
 * there by the network's output, then blended into wet. prepare must come first, as it sizes that
 * buffer.
 */
#include "AlgorithmicTail.h"

void AlgorithmicTail::prepare (const juce::dsp::ProcessSpec& spec)
{
    network.prepare (spec);
    // Two channels of the largest block; process does not check its length against this.
    tailBuffer.setSize (2, static_cast<int> (spec.maximumBlockSize), false, false, true);
    for (auto* glide : {&input, &level})
        glide->prepare (spec.sampleRate);
    reset();
}

void AlgorithmicTail::reset() noexcept
{
    network.reset();
    tailBuffer.clear();
}

void AlgorithmicTail::process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept
{
    const auto n = static_cast<int> (wet.getNumSamples());
    // The framework's network drops its input the moment it freezes and takes it
    // back just as abruptly, which clicks when its delays play the cut out. The
    // input is faded here instead, and the network freezes the sample it is
    // silent, wherever the block ends.
    input.setTarget (settings.frozen ? 0.0f : 1.0f, n);
    level.setTarget (tailLevel (settings), n);
    splitAtGlideEnd (wet, input.samplesLeft(),
                     [&] (juce::dsp::AudioBlock<float> stretch) { processStretch (stretch, settings); });
}

void AlgorithmicTail::processStretch (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept
{
    const auto n = static_cast<int> (wet.getNumSamples());
    auto networkSettings = settings;
    // Read before the fade advances below, so the stretch that finishes the fade still runs
    // unfrozen and the next one freezes. Unfreezing takes effect at once, letting the network hear
    // the fade in.
    networkSettings.frozen = settings.frozen && !input.isGliding();
    for (size_t k = 0; k < 2; ++k)
    {
        const auto* from = wet.getChannelPointer (k);
        auto* to = tailBuffer.getWritePointer (static_cast<int> (k));
        if (input.isGliding())
        {
            // Each channel runs a copy, so both get the same gains; the member advances once
            // afterwards.
            auto fade = input;
            for (int i = 0; i < n; ++i)
                to[i] = fade.next() * from[i];
        }
        else
        {
            juce::FloatVectorOperations::copy (to, from, n);
        }
    }
    for (int i = 0; i < n && input.isGliding(); ++i)
        input.next();
    network.setParameters (tailParameters (networkSettings));
    auto tail = juce::dsp::AudioBlock<float> (tailBuffer).getSubBlock (0, static_cast<size_t> (n));
    network.process (juce::dsp::ProcessContextReplacing<float> (tail));

    if (level.isGliding())
    {
        for (size_t k = 0; k < 2; ++k)
        {
            auto glide = level;
            auto* out = wet.getChannelPointer (k);
            const auto* t = tail.getChannelPointer (k);
            // With a level of 0.5, a convolved 1.0 and a tail of 0.2 give 0.72 + 0.1 = 0.82.
            for (int i = 0; i < n; ++i)
                out[i] = convolutionLevel * out[i] + glide.next() * t[i];
        }
        for (int i = 0; i < n; ++i)
            level.next();
    }
    else
    {
        for (size_t k = 0; k < 2; ++k)
        {
            auto* out = wet.getChannelPointer (k);
            juce::FloatVectorOperations::multiply (out, convolutionLevel, n);
            juce::FloatVectorOperations::addWithMultiply (out, tail.getChannelPointer (k), level.value(), n);
        }
    }
}
