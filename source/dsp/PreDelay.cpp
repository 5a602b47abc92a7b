#include "PreDelay.h"

void PreDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    line.prepare (spec);
    line.setMaximumDelayInSamples (static_cast<int> (0.5 * sampleRate));
    move.prepare (sampleRate);
}

void PreDelay::reset() noexcept
{
    line.reset();
}

void PreDelay::process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept
{
    const auto numChannels = static_cast<int> (io.getNumChannels());
    const auto n = static_cast<int> (io.getNumSamples());
    const auto delaySamples = static_cast<float> (
        static_cast<int> (settings.milliseconds * 0.001f * static_cast<float> (sampleRate)));
    move.setTarget (delaySamples, n);

    if (!move.isMoving())
    {
        line.setDelay (move.delay());
        for (int k = 0; k < numChannels; ++k)
        {
            auto* x = io.getChannelPointer (static_cast<size_t> (k));
            for (int i = 0; i < n; ++i)
            {
                line.pushSample (k, x[i]);
                x[i] = line.popSample (k);
            }
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto taps = move.next();
        for (int k = 0; k < numChannels; ++k)
        {
            auto& x = io.getChannelPointer (static_cast<size_t> (k))[i];
            line.pushSample (k, x);
            if (taps.weightOfTo < 1.0f)
            {
                const auto old = line.popSample (k, taps.from, false);
                x = old + taps.weightOfTo * (line.popSample (k, taps.to) - old);
            }
            else
            {
                x = line.popSample (k, taps.to);
            }
        }
    }
}
