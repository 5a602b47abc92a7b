#pragma once

#include "state/StateDocument.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <vector>

// A custom impulse response travels inside the saved state as its raw samples,
// because the file it came from may not exist where the project is reopened.
namespace CustomIRState
{
void write (juce::ValueTree& state, const juce::AudioBuffer<float>& source, double sampleRate);

// A restored IR's samples still in the document's characters, with the
// shape they decode to.
struct EncodedSamples
{
    std::shared_ptr<const StateDocument::EncodedBlock> block; // null when there are none
    int numChannels = 0;
    int numSamples = 0;
    // The checksum the samples came with and were found to match, written back with them.
    std::optional<juce::uint64> checksum;

    juce::AudioBuffer<float> decode() const;
};

// The same attributes with the samples left where they are: the returned blocks
// (none when the samples had to be copied) refer to `source` or `encoded`, which
// must stay unchanged until StateDocument::write has used them. Samples still
// encoded are written back as they came.
std::vector<StateDocument::ExternalBlock> describe (juce::ValueTree& state,
                                                    const juce::AudioBuffer<float>& source, double sampleRate,
                                                    const EncodedSamples& encoded = {});

struct Restored
{
    juce::AudioBuffer<float> buffer; // empty when `encoded` holds the samples
    EncodedSamples encoded;
    double sampleRate = 44100.0;
    juce::String name;
};

struct Read
{
    // Empty when the stored data is missing or inconsistent in any way, or damaged.
    std::optional<Restored> restored;
    // The samples do not match the checksum saved with them (a state saved
    // before there was one is taken as it is).
    bool damaged = false;
};

// `kept` is the samples' block when the document's reader kept it encoded;
// the samples then stay encoded in the result, and checking them against
// their checksum costs a pass over them on the caller's thread.
Read read (const juce::ValueTree& state, std::shared_ptr<const StateDocument::EncodedBlock> kept = nullptr);

// Takes the samples and their shape out of `state`, which lives on as the
// parameters' tree: the IR itself is held by its source.
void forget (juce::ValueTree& state);
} // namespace CustomIRState
