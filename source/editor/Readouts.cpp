/*
 * Converts between a parameter's plain value and the text its row shows. Percent and decibels are
 * rescaled on the way out and back; the other kinds keep their number, apart from the k for
 * thousands of hertz. Formatting rounds, so text read back can differ from the value it came from.
 */
#include "Readouts.h"

#include <cmath>

juce::String formatReadout (Readout readout, float v)
{
    switch (readout)
    {
    case Readout::percent:
        return juce::String (juce::roundToInt (v * 100.0f)) + "%";
    case Readout::milliseconds:
        return juce::String (juce::roundToInt (v)) + " ms";
    case Readout::factor:
        return juce::String ((double)v, 2) + juce::String::charToString (0x00D7);
    case Readout::hertz:
        if (v < 1000.0f)
            return juce::String (juce::roundToInt (v)) + " Hz";
        // Whole thousands only: 4400 reads "4k Hz", which would parse back as 4000.
        return juce::String (juce::roundToInt (v / 1000.0f)) + "k Hz";
    case Readout::decibels:
        // The floor of 0.0001 keeps the logarithm finite: a gain of 0 reads -80.0 dB.
        return juce::String ((double)(20.0f * std::log10 (juce::jmax (v, 0.0001f))), 1) + " dB";
    case Readout::seconds:
        return juce::String ((double)v, 1) + " s";
    }
    return {};
}

juce::String readoutUnit (Readout readout)
{
    switch (readout)
    {
    case Readout::percent:
        return "%";
    case Readout::milliseconds:
        return "ms";
    case Readout::factor:
        return juce::String::charToString (0x00D7);
    case Readout::hertz:
        return "Hz";
    case Readout::decibels:
        return "dB";
    case Readout::seconds:
        return "s";
    }
    return {};
}

std::optional<float> parseReadout (Readout readout, const juce::String& typed)
{
    auto text = typed.trim().toLowerCase();
    // Order matters: "ms" comes before "s", or "35 ms" would keep its m and be refused. The unit
    // is dropped without being checked against the readout.
    for (const auto* unit : {"%", "ms", "hz", "db", "x", "\xc3\x97", "s"})
        if (text.endsWith (juce::CharPointer_UTF8 (unit)))
        {
            text = text.dropLastCharacters (juce::String (juce::CharPointer_UTF8 (unit)).length()).trim();
            break;
        }

    auto scale = 1.0;
    // Tested after the unit is gone, so "1.2k Hz" is down to "1.2k" here and gives 1200.
    if (readout == Readout::hertz && text.endsWithChar ('k'))
    {
        scale = 1000.0;
        text = text.dropLastCharacters (1).trim();
    }

    // The whole text must be the number: "12abc" is a typing error, not 12.
    const auto number = text.getDoubleValue();
    if (!text.containsOnly ("0123456789.-+e") || !text.containsAnyOf ("0123456789") ||
        !std::isfinite (number))
        return std::nullopt;

    // The parameter's range is not applied here: "150 %" gives 1.5. "-6 dB" gives about 0.501.
    const auto value = number * scale;
    switch (readout)
    {
    case Readout::percent:
        return (float)(value / 100.0);
    case Readout::decibels:
        return (float)std::pow (10.0, value / 20.0);
    case Readout::milliseconds:
    case Readout::factor:
    case Readout::hertz:
    case Readout::seconds:
        return (float)value;
    }
    return std::nullopt;
}
