#include "ReverbChain.h"

void ReverbChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    const juce::dsp::ProcessSpec stereo{spec.sampleRate, spec.maximumBlockSize, 2};
    dryWet.prepare (stereo);
    shimmer.prepare (stereo);
    preDelay.prepare (stereo);
    damping.prepare (stereo);
    dampingDesignDue = true;
    convolution.prepare (stereo);
    tail.prepare (stereo);
    press.prepare (stereo);
    drive.prepare (stereo);
    echo.prepare (stereo);
    haas.prepare (stereo);
    wetBuffer.setSize (2, static_cast<int> (spec.maximumBlockSize), false, false, true);
    wetBuffer.clear();
}

void ReverbChain::reset() noexcept
{
    dryWet.reset();
    shimmer.reset();
    preDelay.reset();
    damping.reset();
    convolution.reset();
    tail.reset();
    press.reset();
    drive.reset();
    echo.reset();
    haas.reset();
}

void ReverbChain::process (juce::dsp::AudioBlock<float> io, const ParameterSnapshot& p) noexcept
{
    const auto frozen = p.freeze;
    const auto pressAmount = frozen ? 0.0f : p.press;

    dryWet.pushDry (io);
    shimmer.inject (io, {p.shimmer, frozen});
    preDelay.process (io, {p.predelay});
    if (std::exchange (dampingDesignDue, false))
        damping.design ({p.lf, p.hf});
    damping.process (io, {p.lf, p.hf});
    auto wet = splitToWet (io);
    convolution.process (wet);
    tail.process (wet, {p.stretch, p.decay, p.density, p.delay, p.hf, p.shimmer, p.tail, frozen});
    shimmer.capture (wet);
    press.process (wet, {pressAmount, p.shimmer});
    drive.process (wet, {pressAmount, frozen ? 0.0f : p.drive});
    echo.process (wet, {p.delay});
    haas.process (wet, {p.haas, io.getNumChannels() == 2});
    dryWet.mix (io, wet, {p.wet, p.gain});
}

juce::dsp::AudioBlock<float> ReverbChain::splitToWet (juce::dsp::AudioBlock<const float> io) noexcept
{
    const auto n = static_cast<int> (io.getNumSamples());
    // A host may send a longer block than it announced.
    if (wetBuffer.getNumSamples() < n)
        wetBuffer.setSize (2, n, false, false, true);

    for (int k = 0; k < 2; ++k)
    {
        const auto from = static_cast<size_t> (juce::jmin (k, static_cast<int> (io.getNumChannels()) - 1));
        juce::FloatVectorOperations::copy (wetBuffer.getWritePointer (k), io.getChannelPointer (from), n);
    }
    return juce::dsp::AudioBlock<float> (wetBuffer).getSubBlock (0, static_cast<size_t> (n));
}
