#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How a parameter's value is shown in its row and read back when typed.
enum class Readout
{
    percent,
    milliseconds,
    factor,
    hertz,
    decibels,
    seconds
};

juce::String formatReadout (Readout readout, float value);

// Reads a value typed in the read-out's unit ("35", "35 %", "1.2k", "-6 dB",
// "2.5x"), giving the parameter's plain value; empty when the text is not a
// finite number. The unit may be left out; decibels become a gain factor.
std::optional<float> parseReadout (Readout readout, const juce::String& text);

// The unit as the read-out writes it, for tooltips and the typing prompt.
juce::String readoutUnit (Readout readout);
