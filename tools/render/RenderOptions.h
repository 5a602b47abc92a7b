#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the user asked for on the command line, checked for form only: whether a
// parameter id or program exists is decided against a live processor later.
struct RenderOptions
{
    juce::File input; // a default-constructed File means the built-in demo
    juce::File output;
    std::optional<juce::String> program;
    std::vector<std::pair<juce::String, juce::String>> settings; // id, value text, in command-line order
    juce::File impulseResponse;
    juce::File stateIn;
    juce::File stateOut;
    int blockSize = 512;
    std::optional<double> tailSeconds; // empty: the plug-in's own tail length
    int bits = 24;                     // 32 means 32-bit float
    bool showHelp = false;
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
