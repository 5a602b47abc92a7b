#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-ins a benchmark run can load: Vorlo's built VST3 bundle and the peers
// Debian ships as LV2 bundles. Each peer is set up to convolve the same shaped
// IR Vorlo uses (Dragonfly, being algorithmic, just runs its default hall).
enum class Subject
{
    vorlo,
    lsp,
    x42,
    dragonfly
};

const char* subjectName (Subject subject);
bool parseSubject (const juce::String& text, Subject& subject);

class PluginLoader
{
public:
    // `vst3Bundle`: the Vorlo bundle to load; empty for the one built with the bench.
    explicit PluginLoader (juce::String vst3Bundle);

    std::unique_ptr<juce::AudioPluginInstance> create (Subject subject, double sampleRate, int blockSize,
                                                       juce::String& error);

private:
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::String vorloBundle;
};

// Puts the instance into the state for one factory program: Vorlo selects the
// program, the convolvers load `ir` (a WAV at the host rate).
bool configure (Subject subject, juce::AudioPluginInstance& instance, int program, const juce::File& ir,
                juce::String& error);

// A new instance, prepared and then configured (the peers' LV2 instances are
// only active once prepared, and LSP ignores a file restored while inactive);
// null with `error` set when either step fails.
std::unique_ptr<juce::AudioPluginInstance> createConfigured (PluginLoader& loader, Subject subject,
                                                             double rate, int block, int program,
                                                             const juce::File& ir, juce::String& error);

// Vorlo's state as the framework's VST3 host stores it, built from a plain
// Vorlo state tree, ready for setStateInformation.
juce::MemoryBlock vorloHostState (const juce::ValueTree& vorloState);

// The LV2 state a host would save, for working out how a peer stores its settings.
juce::String describeState (juce::AudioPluginInstance& instance);
