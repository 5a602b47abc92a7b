#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's own state calls, made on the component of a hosted VST3
// instance the way a VST3 host makes them: the framework host's
// get/setStateInformation add their own XML and base-64 wrapping around these,
// which costs that host, not the plug-in.
namespace ComponentState
{
// Milliseconds the component's getState took to return, -1 when it failed;
// `data` receives what it wrote (copied out after the clock stops).
double timedSave (juce::AudioPluginInstance& instance, juce::MemoryBlock& data);

// Milliseconds the component's setState took to return, -1 when it failed. The
// stream over `data` is made before the clock starts.
double timedRestore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& data);
} // namespace ComponentState
