#include "IRShaping.h"

#include "dsp/Finite.h"

#include <cmath>
#include <vector>

namespace IRShaping
{
namespace
{
double ratioFor (double sourceRate, double hostRate, float stretch)
{
    return hostRate / sourceRate * static_cast<double> (stretch);
}

// The source's samples, made finite and, when fewer samples come out than go
// in, low-passed below the new half rate: linear interpolation alone would fold
// the top of the source's band back into the IR, louder and brighter
// than it is at rates that hold the whole band. An eighth-order Butterworth at
// 0.45 x the new rate, in double.
std::vector<float> prepared (const float* in, int length, double ratio)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = finiteOrSilence (in[i]);
    if (ratio >= 1.0)
        return x;

    const auto w = juce::MathConstants<double>::twoPi * 0.45 * ratio;
    const auto cosW = std::cos (w);
    for (const auto q : {0.5098, 0.6013, 0.9000, 2.5629})
    {
        const auto alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        const auto b0 = (1.0 - cosW) / 2.0 / a0, b1 = (1.0 - cosW) / a0, a1 = -2.0 * cosW / a0,
                   a2 = (1.0 - alpha) / a0;
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : x)
        {
            const auto input = static_cast<double> (v);
            const auto y = b0 * input + s1;
            s1 = b1 * input - a1 * y + s2;
            s2 = b0 * input - a2 * y;
            v = static_cast<float> (y);
        }
    }
    return x;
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
    // An IR is a level per unit of time: played at a higher rate it takes
    // more samples to say the same, each smaller in proportion. The stretch is
    // a change of sound, not of rate, and keeps its samples' level.
    const auto perSample = static_cast<float> (sourceRate / hostRate);

    juce::AudioBuffer<float> out (source.getNumChannels(), length);

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        const auto band = prepared (source.getReadPointer (channel), sourceLength, ratio);
        const auto* in = band.data();
        auto* y = out.getWritePointer (channel);

        for (int j = 0; j < length; ++j)
        {
            auto position = static_cast<float> (static_cast<double> (j) / ratio);
            if (position > static_cast<float> (last))
                position = static_cast<float> (last);
            const auto i0 = static_cast<int> (position);
            const auto i1 = juce::jmin (i0 + 1, last);
            const auto frac = position - static_cast<float> (i0);
            y[j] = (in[i0] * (1.0f - frac) + frac * in[i1]) * perSample;
        }

        if (reverse && length != 1)
            std::reverse (y, y + length);
    }

    return out;
}
} // namespace IRShaping
