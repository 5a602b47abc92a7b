#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The user's own presets: one file per preset, named after it, holding exactly
// the document a host saves for the plug-in, so a custom IR travels with
// its preset. A file is checked whole before anything changes: a damaged or
// foreign one is refused with the reason and leaves the sound as it was.
namespace UserPresets
{
inline constexpr const char* fileExtension = ".vorlopreset";

// $XDG_DATA_HOME/Vorlo/Presets, or ~/.local/share/Vorlo/Presets without it.
juce::File defaultFolder();
// The user's folder that an XDG variable names (an absolute path), or its
// default below the home folder.
juce::File xdgFolder (const char* variable, const char* defaultBelowHome);

// The presets in `folder`, sorted without regard to case.
juce::StringArray names (const juce::File& folder);

// Why a name cannot be a preset's (empty, edged with spaces, or too long for
// a file name); ok when it can. Characters a file name cannot hold are
// escaped in the file's name (see fileFor), not refused.
juce::Result checkName (const juce::String& name);

juce::File fileFor (const juce::File& folder, const juce::String& name);

// Writes the processor's state under `name`, replacing a preset of that name.
// The file is written beside its place and moved there, so a failed write
// leaves any earlier preset whole.
juce::Result save (juce::AudioProcessor& processor, const juce::String& name, const juce::File& folder);

// Checks a document as a preset: ok only when every part a restore reads is
// there and readable.
juce::Result check (const juce::MemoryBlock& document);

// Reads, checks and only then restores the preset.
juce::Result load (juce::AudioProcessor& processor, const juce::String& name, const juce::File& folder);

juce::Result rename (const juce::String& from, const juce::String& to, const juce::File& folder);
juce::Result remove (const juce::String& name, const juce::File& folder);
} // namespace UserPresets
