#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads audio files chosen by the user: custom IRs for the processor and
// the renderer's inputs. Every refusal carries its reason, phrased to follow
// "cannot use FILE: ".
namespace IRFile
{
struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The frames the file really holds. A header may claim more: a recording
    // cut short keeps the length it was meant to have.
    juce::int64 framesHeld = 0;
    juce::Result result = juce::Result::ok();
};

// Opens any file the framework's basic formats read, without reading its audio.
Opened open (const juce::File& file, juce::AudioFormatManager& formats);

struct IR
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    juce::Result result = juce::Result::ok();
};

// Reads a whole IR: 1 or 2 channels, at least one frame, at most a
// minute. Never allocates for more frames than the file holds.
IR read (const juce::File& file);
} // namespace IRFile
