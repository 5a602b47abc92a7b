#pragma once

#include "state/StateDocument.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

// A custom impulse response travels inside the saved state as its raw samples,
// because the file it came from may not exist where the project is reopened.
namespace CustomIRState
{
void write (juce::ValueTree& state, const juce::AudioBuffer<float>& source, double sampleRate);

// The same attributes with the samples left where they are: the returned blocks
// (none when the samples had to be copied) refer to `source`, which must stay
// unchanged until StateDocument::write has used them.
std::vector<StateDocument::ExternalBlock>
describe (juce::ValueTree& state, const juce::AudioBuffer<float>& source, double sampleRate);

struct Restored
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    juce::String name;
};

// Empty when the stored data is missing or inconsistent in any way.
std::optional<Restored> read (const juce::ValueTree& state);
} // namespace CustomIRState
