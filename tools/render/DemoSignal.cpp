#include "DemoSignal.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

int toSamples (double seconds)
{
    return static_cast<int> (seconds * demoSampleRate);
}

// A short noise burst over a falling low sine: reads as a drum hit and excites
// the whole spectrum, which is what makes a reverb audible.
void addHit (juce::AudioBuffer<float>& buffer, double startSeconds, float pan, float level,
             juce::Random& random)
{
    const int start = toSamples (startSeconds);
    const int length = juce::jmin (toSamples (0.35), buffer.getNumSamples() - start);
    const float gains[2] = {level * std::sqrt (1.0f - pan), level * std::sqrt (pan)};
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / demoSampleRate;
        const double noise = (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t / 0.025);
        const double frequency = 55.0 + 110.0 * std::exp (-t / 0.03);
        phase += twoPi * frequency / demoSampleRate;
        const double body = std::sin (phase) * std::exp (-t / 0.08);
        const auto sample = static_cast<float> (0.6 * noise + 0.8 * body);

        for (int channel = 0; channel < 2; ++channel)
            buffer.addSample (channel, start + i, gains[channel] * sample);
    }
}

void addChord (juce::AudioBuffer<float>& buffer, double startSeconds, double seconds)
{
    // C major with an added ninth, voiced across both channels with a slight
    // detune so the chord has some width before the reverb adds its own.
    const double frequencies[] = {130.81, 196.00, 261.63, 329.63, 392.00, 587.33};
    const int start = toSamples (startSeconds);
    const int length = juce::jmin (toSamples (seconds), buffer.getNumSamples() - start);
    const double attack = 0.015;
    const double release = 0.25;

    for (size_t note = 0; note < std::size (frequencies); ++note)
    {
        const int channel = static_cast<int> (note % 2);
        const double detune = channel == 0 ? 0.999 : 1.001;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / demoSampleRate;
            const double fadeIn = juce::jmin (1.0, t / attack);
            const double fadeOut = juce::jmin (1.0, (seconds - t) / release);
            const double envelope = fadeIn * fadeOut * std::exp (-t / 1.6);
            const double phase = twoPi * frequencies[note] * detune * t;
            const double tone =
                std::sin (phase) + 0.3 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase);
            const auto sample = static_cast<float> (0.12 * envelope * tone);

            buffer.addSample (channel, start + i, sample);
            buffer.addSample (1 - channel, start + i, 0.5f * sample);
        }
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal()
{
    juce::AudioBuffer<float> buffer (2, toSamples (4.0));
    buffer.clear();

    juce::Random random (0x566f726c); // fixed seed: the demo sounds the same every time

    const struct
    {
        double time;
        float pan;
        float level;
    } hits[] = {
        {0.0, 0.5f, 0.9f}, {0.5, 0.2f, 0.6f}, {0.75, 0.8f, 0.6f}, {1.0, 0.5f, 0.9f}, {1.5, 0.35f, 0.7f}};

    for (const auto& hit : hits)
        addHit (buffer, hit.time, hit.pan, hit.level, random);

    addChord (buffer, 2.0, 2.0);

    // Leave headroom for the wet signal the reverb adds on top.
    const float peak = buffer.getMagnitude (0, buffer.getNumSamples());
    if (peak > 0.0f)
        buffer.applyGain (0.5f / peak);

    return buffer;
}
