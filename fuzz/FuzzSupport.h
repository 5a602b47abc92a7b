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
    int irIndex = 0;
    juce::String irName;
    int irChannels = 0;
    int irLength = 0;
    double irRate = 0.0;
    // Over the samples' bit patterns: an accepted file may carry NaN samples,
    // which a sum would make unequal to itself.
    juce::uint64 irChecksum = 0;

    bool operator== (const Settings& other) const;
};

Settings capture (VorloProcessor& processor);

// Aborts (which libFuzzer reports with the input) when `condition` is false.
void require (bool condition, const char* what);

// Parameters, program and IR index in range and an IR installed that
// the engine can take.
void requireSettings (VorloProcessor& processor);

// requireSettings, and a block of audio through the restored settings that comes
// out finite.
void requireSound (VorloProcessor& processor);

// A harness-only bound on the cost of one input. Playing an IR first builds
// its convolution engine, which under AddressSanitizer costs about a second per
// minute of shaped IR; a minute-long custom IR from a few bytes of
// input would slow every run down. Inputs that install a custom IR longer
// than this (after stretching) get their settings checked but are not played,
// and the processor goes back to a short built-in IR before the next input.
constexpr double maxPlayedCustomSeconds = 4.0;
bool exceedsPlayedBound (VorloProcessor& processor);
void returnToShortIR (VorloProcessor& processor);
} // namespace FuzzSupport
