#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace IRExport
{
// The IR Vorlo convolves for a factory program at a host rate: the
// built-in source (the embedded recording or a fresh synthesis) shaped with the
// program's stretch, direction off.
juce::AudioBuffer<float> shapedIR (int program, double hostRate);

// Where the WAV for a program and rate lives inside `folder`.
juce::File fileFor (const juce::File& folder, int program, double hostRate);

// Writes every program's IR at `hostRate` as 32-bit float WAV.
bool exportAll (const juce::File& folder, double hostRate, juce::String& error);
} // namespace IRExport
