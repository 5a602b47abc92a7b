#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What every mode of vorlo-bench shares: its command line and its CSV output.
struct Arguments
{
    juce::StringPairArray values;
    juce::String mode;

    juce::String get (const juce::String& key, const juce::String& fallback) const
    {
        return values.containsKey (key) ? values[key] : fallback;
    }

    std::vector<double> list (const juce::String& key, const juce::String& fallback) const
    {
        std::vector<double> numbers;
        for (const auto& item : juce::StringArray::fromTokens (get (key, fallback), ",", ""))
            numbers.push_back (item.getDoubleValue());
        return numbers;
    }
};

// Adds a line to a CSV file, writing the header first when the file is new.
void appendLine (const juce::File& csv, const juce::String& header, const juce::String& line);

// Vorlo states built as a host would find them saved.
namespace BenchStates
{
// Fully wet, no pre-delay, filters open, no tail, press or drive, not
// normalised: the output is the plain convolution with `ir` (48 kHz).
juce::ValueTree plainCustom (const juce::AudioBuffer<float>& ir);

// A factory program's values; its own IR, or `ir` as a custom one.
juce::ValueTree program (int program, const juce::AudioBuffer<float>* ir);

// An IR whose first sample is `sign` followed by a quiet decaying tail of
// the given length at 48 kHz.
juce::AudioBuffer<float> probeIR (double seconds, float sign);
} // namespace BenchStates

int runState (const Arguments& args);
int runChange (const Arguments& args);
int runInstances (const Arguments& args);
