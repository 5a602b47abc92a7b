#pragma once

#include "PluginProcessor.h"

#include <cstdint>

namespace FuzzSupport
{
// One prepared processor per fuzzing process: inputs are restored into a live
// instance, as a host restores a project into an open plug-in.
VorloProcessor& processor();

// Everything a user would notice if a rejected input had changed it.
struct Settings
{
    std::vector<float> parameters;
    int program = 0;
    int responseIndex = 0;
    juce::String responseName;
    int responseChannels = 0;
    int responseLength = 0;
    double responseRate = 0.0;
    double responseChecksum = 0.0;

    bool operator== (const Settings& other) const;
};

Settings capture (VorloProcessor& processor);

// Aborts (which libFuzzer reports with the input) when `condition` is false.
void require (bool condition, const char* what);

// Parameters in range, a sane response installed, and a block of audio through
// the restored settings that comes out finite.
void requireSound (VorloProcessor& processor);
} // namespace FuzzSupport
