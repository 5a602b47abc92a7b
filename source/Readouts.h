#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How a parameter's value is shown and read back when typed: in the editor's
// rows, in a host's generic controls and automation lanes, and by the renderer.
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

// The unit as the read-out writes it, for tooltips and the typing prompt.
juce::String readoutUnit (Readout readout);

// A typed text as a plain value, or why it gives none.
struct TypedValue
{
    std::optional<float> value;
    juce::String refusal; // when there is no value
};

// Reads a value typed for a read-out. A bare number is in the read-out's own
// unit ("35" is 35 % of a percentage, -6 dB of a level); a number with a unit of
// the same kind is converted ("250 ms" into seconds, "1.2 kHz", "50%" of a
// factor or a level, "0.5x" as a level); the same text without the unit is
// never taken for another value. Any other unit, or text that is not one
// finite number, is refused with the reason.
TypedValue readTyped (Readout readout, const juce::String& text);
