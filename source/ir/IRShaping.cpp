#include "IRShaping.h"

namespace IRShaping
{
namespace
{
float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

double ratioFor (double sourceRate, double hostRate, float stretch)
{
    return hostRate / sourceRate * static_cast<double> (stretch);
}
} // namespace

int shapedLength (int sourceLength, double sourceRate, double hostRate, float stretch)
{
    const auto target = std::nearbyint (ratioFor (sourceRate, hostRate, stretch) * sourceLength);
    const auto maximum = std::floor (hostRate * 60.0);
    if (!(target >= 1.0))
        return 1;
    return static_cast<int> (juce::jmin (target, maximum));
}

juce::AudioBuffer<float> shape (const juce::AudioBuffer<float>& source, double sourceRate, double hostRate,
                                float stretch, bool reverse)
{
    const auto ratio = ratioFor (sourceRate, hostRate, stretch);
    const auto sourceLength = source.getNumSamples();
    const auto length = shapedLength (sourceLength, sourceRate, hostRate, stretch);
    const auto last = sourceLength - 1;
    // A response is a level per unit of time: played at a higher rate it takes
    // more samples to say the same, each smaller in proportion. The stretch is
    // a change of sound, not of rate, and keeps its samples' level.
    const auto perSample = static_cast<float> (sourceRate / hostRate);

    juce::AudioBuffer<float> out (source.getNumChannels(), length);

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* y = out.getWritePointer (channel);

        for (int j = 0; j < length; ++j)
        {
            auto position = static_cast<float> (static_cast<double> (j) / ratio);
            if (position > static_cast<float> (last))
                position = static_cast<float> (last);
            const auto i0 = static_cast<int> (position);
            const auto i1 = juce::jmin (i0 + 1, last);
            const auto frac = position - static_cast<float> (i0);
            y[j] = (finiteOrSilence (in[i0]) * (1.0f - frac) + frac * finiteOrSilence (in[i1])) * perSample;
        }

        if (reverse && length != 1)
            std::reverse (y, y + length);
    }

    return out;
}
} // namespace IRShaping
