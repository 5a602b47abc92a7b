#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace BuiltInIR
{
// Longest IR accepted from any source, in seconds at its own rate.
inline constexpr double maxSeconds = 60.0;

// Highest sample rate accepted. Without a ceiling a damaged header's rate would
// stretch "a minute" to billions of samples.
inline constexpr double maxSampleRate = 768000.0;

// An IR that the engine can take: 1 or 2 channels, at least one sample,
// at most a minute long at a rate no higher than maxSampleRate.
bool isAcceptable (int numChannels, juce::int64 numSamples, double sampleRate);

// Reads a whole IR from a reader that passes isAcceptable; false leaves
// `out` untouched.
bool readAll (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out);

// Decodes an embedded recording; false when no basic format accepts it.
bool decode (const void* data, size_t size, juce::AudioBuffer<float>& out, double& sampleRate);

struct IR
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
};

// The rate the plug-in synthesises its rooms at, whatever the rate they play at.
inline constexpr double synthesisRate = 48000.0;

// The noise seed of a built-in program's synthesis.
juce::int64 seedFor (int index) noexcept;

// The source IR of a built-in program: the embedded recording where the
// program has one and it decodes, otherwise the program's synthesis at
// `rate` from its own seed, the same every time.
IR load (int index, double rate);

// Noise-based room IR: early reflections, an exponential diffuse tail, a
// one-pole damping above a threshold and an extra decorrelating layer on the
// right channel, its spectrum and level in hertz and seconds the same at every
// rate. Consumes `random`.
juce::AudioBuffer<float> synthesise (float length, float earlySize, float damping, double sampleRate,
                                     juce::Random& random);
} // namespace BuiltInIR
