#include "Readouts.h"

#include <array>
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
        return juce::String (juce::roundToInt (v / 1000.0f)) + "k Hz";
    case Readout::decibels:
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

namespace
{
// A unit a value may be typed in: how much one of it is in the base unit of
// its kind (a fraction, a second, a hertz), or a level in decibels.
struct Unit
{
    const char* spelling; // lower case, without spaces
    const char* shown;    // as a refusal names it; none for another spelling of a unit named already
    double scale = 1.0;
    bool decibels = false;
};

constexpr Unit percentUnit{"%", "%", 0.01}, timesUnit{"x", "x"}, timesSignUnit{"\xc3\x97", nullptr},
    decibelUnit{"db", "dB", 1.0, true}, millisecondUnit{"ms", "ms", 0.001}, secondUnit{"s", "s"},
    hertzUnit{"hz", "Hz"}, kilohertzUnit{"khz", "kHz", 1000.0}, kiloUnit{"k", nullptr, 1000.0};

// What a read-out's values are, how large its plain unit is in the base unit,
// and the units it takes, its own first.
struct Reading
{
    const char* noun;
    double plainScale;
    std::array<const Unit*, 4> units;
};

Reading readingOf (Readout readout)
{
    switch (readout)
    {
    case Readout::percent:
        return {"a proportion", 1.0, {&percentUnit}};
    case Readout::factor:
        return {"a factor", 1.0, {&timesUnit, &timesSignUnit, &percentUnit}};
    case Readout::decibels:
        return {"a level", 1.0, {&decibelUnit, &timesUnit, &timesSignUnit, &percentUnit}};
    case Readout::milliseconds:
        return {"a time", 0.001, {&millisecondUnit, &secondUnit}};
    case Readout::seconds:
        return {"a time", 1.0, {&secondUnit, &millisecondUnit}};
    case Readout::hertz:
        return {"a frequency", 1.0, {&hertzUnit, &kilohertzUnit, &kiloUnit}};
    }
    return {"a value", 1.0, {}};
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// The length of the number `text` starts with: a sign, digits with at most
// one point, and an exponent; 0 when it starts with no digit.
int numberLength (const juce::String& text)
{
    const auto at = [&text] (int i) { return i < text.length() ? text[i] : juce::juce_wchar (0); };
    int i = at (0) == '+' || at (0) == '-' ? 1 : 0;
    int digits = 0;
    for (; isDigit (at (i)); ++i)
        ++digits;
    if (at (i) == '.')
        for (++i; isDigit (at (i)); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    if (at (i) == 'e' || at (i) == 'E')
    {
        const auto sign = at (i + 1) == '+' || at (i + 1) == '-' ? 1 : 0;
        if (isDigit (at (i + 1 + sign)))
            for (i += 1 + sign; isDigit (at (i)); ++i)
            {
            }
    }
    return i;
}
} // namespace

TypedValue readTyped (Readout readout, const juce::String& typed)
{
    // The minus sign a word processor puts in is a minus too.
    const auto text = typed.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").trim();
    if (text.isEmpty())
        return {std::nullopt, "No number was typed"};

    const auto length = numberLength (text);
    if (length == 0)
        return {std::nullopt, "\"" + text + "\" is not a number"};
    const auto number = text.substring (0, length).getDoubleValue();
    const auto unitText = text.substring (length).trim();

    const auto reading = readingOf (readout);
    const Unit* unit = unitText.isEmpty() ? reading.units[0] : nullptr;
    const auto spelling = unitText.removeCharacters (" ").toLowerCase();
    for (const auto* known : reading.units)
        if (unit == nullptr && known != nullptr && spelling == juce::CharPointer_UTF8 (known->spelling))
            unit = known;

    if (unit == nullptr)
    {
        juce::StringArray names;
        for (const auto* known : reading.units)
            if (known != nullptr && known->shown != nullptr)
                names.add (known->shown);
        const auto last = names.strings.removeAndReturn (names.size() - 1);
        const auto choice = names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
        return {std::nullopt,
                "\"" + unitText + "\" is no unit of " + reading.noun + "; type it in " + choice};
    }

    const auto base = unit->decibels ? std::pow (10.0, number / 20.0) : number * unit->scale;
    const auto value = static_cast<float> (base / reading.plainScale);
    if (!std::isfinite (number) || !std::isfinite (value))
        return {std::nullopt, "\"" + text + "\" is too large"};
    return {value, {}};
}
