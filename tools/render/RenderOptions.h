#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the user asked for on the command line, checked for form only: whether a
// parameter id or program exists is decided against a live processor later.
struct RenderOptions
{
    juce::Array<juce::File> inputs;      // none (and no standard input) means the built-in demo
    bool inputFromStandardInput = false; // "-" as the input
    juce::File output;                   // a folder when there are several inputs
    bool outputNamedAsFolder = false;    // given with a trailing slash
    bool outputToStandardOutput = false; // "-o -"
    std::optional<juce::String> program;
    std::vector<std::pair<juce::String, juce::String>> settings; // id, value text, in command-line order
    struct Change
    {
        double seconds; // into the input
        juce::String id, value;
    };
    std::vector<Change> automation; // --at, in command-line order
    juce::File ir;
    juce::File stateIn;
    std::optional<juce::String> preset; // one of the user's presets, by name
    juce::File stateOut;
    int blockSize = 512;
    std::optional<double> tailSeconds; // empty: until the output has died away
    int bits = 24;                     // 32 means 32-bit float
    bool stereo = false;               // mono inputs rendered through the stereo layout
    bool showHelp = false;
    bool showVersion = false;
    bool listPrograms = false;
    bool listParameters = false;
    bool listPresets = false;

    bool onlyListing() const
    {
        return showHelp || showVersion || listPrograms || listParameters || listPresets;
    }
};

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error; // empty when the command line is usable
};

ParsedCommandLine parseCommandLine (const juce::StringArray& args);

juce::String usageText();

// Strict number parsing: the whole text must be a finite number.
std::optional<double> parseNumber (const juce::String& text);

// Switch values: on/off, true/false, yes/no, 1/0, in any case.
std::optional<bool> parseSwitch (const juce::String& text);
