#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& parameterOf (VorloProcessor& p, const char* id)
{
    return *p.apvts.getParameter (id);
}
} // namespace

// A host's generic controls and lanes ask the parameters for text. Every
// continuous parameter answers with its read-out, unit included, and reads that
// text back to the value it came from; both ends of every range round-trip
// (to the framework's snapping of a value onto the parameter's steps).
TEST (ParameterText, EveryParameterShowsItsReadoutAndReadsItBack)
{
    VorloProcessor p;
    for (const auto& spec : VorloParams::table)
    {
        if (spec.isSwitch())
            continue;
        SCOPED_TRACE (spec.id);
        auto& parameter = parameterOf (p, spec.id);
        for (const auto normalised : {0.0f, 0.1f, 0.25f, 0.5f, 0.63f, 0.9f, 1.0f})
        {
            const auto text = parameter.getText (normalised, 128);
            SCOPED_TRACE (text);
            EXPECT_TRUE (text.endsWith (readoutUnit (spec.row.readout).getLastCharacters (1)));
            const auto back = parameter.getValueForText (text);
            EXPECT_EQ (parameter.getText (back, 128), text);
            if (normalised == 0.0f || normalised == 1.0f)
            {
                EXPECT_FLOAT_EQ (back, normalised);
            }
        }
    }
}

// Texts a user types into a host's field, with the plain value each gives. The
// values are worked out by hand from the units.
TEST (ParameterText, TypedUnitsAreConvertedToTheParametersOwn)
{
    const struct
    {
        const char* id;
        const char* text;
        float plain;
    } cases[] = {
        {"wet", "35", 0.35f},
        {"wet", " 35 % ", 0.35f},
        {"predelay", "12 ms", 12.0f},
        {"predelay", "0.05 s", 50.0f},
        {"predelay", "0.05s", 50.0f},
        {"stretch", "1.5x", 1.5f},
        {"stretch", "2.25\xc3\x97", 2.25f},
        {"stretch", "150%", 1.5f},
        {"stretch", "0.1", 0.1f},
        {"stretch", "4.00\xc3\x97", 4.0f},
        {"lf", "0.1 kHz", 100.0f},
        {"hf", "800", 1000.0f},
        {"hf", "1.2k", 1200.0f},
        {"hf", "12k Hz", 12000.0f},
        {"hf", "8 kHz", 8000.0f},
        {"gain", "-6 dB", 0.5f},
        {"gain",
         "\xe2\x88\x92"
         "6 dB",
         0.5f},
        {"gain", "0", 1.0f},
        {"gain", "0.25x", 0.25f},
        {"gain", "50%", 0.5f},
        {"gain", "12 dB", 4.0f},
        {"gain", "-80.0 dB", 0.0f},
        {"gain", "+6 dB", 2.0f},
        {"decay", "2.5 s", 2.5f},
        {"decay", "2500 ms", 2.5f},
        {"decay", "250 ms", 0.5f},
        {"decay", "30", 30.0f},
    };
    VorloProcessor p;
    for (const auto& c : cases)
    {
        auto& parameter = parameterOf (p, c.id);
        const auto normalised = parameter.getValueForText (juce::CharPointer_UTF8 (c.text));
        EXPECT_NEAR (parameter.convertFrom0to1 (normalised), c.plain, 0.002f * std::max (1.0f, c.plain))
            << c.id << " \"" << c.text << "\"";
    }
}

// A text that gives no value is refused with the reason, and a host that asks
// the parameter for it gets the value in force back.
TEST (ParameterText, UnreadableTextsAreRefusedWithTheReason)
{
    const struct
    {
        const char* id;
        const char* text;
        const char* reason;
    } cases[] = {
        {"wet", "", "No number was typed"},
        {"wet", "abc", "\"abc\" is not a number"},
        {"hf", "k", "\"k\" is not a number"},
        {"gain", "-inf", "\"-inf\" is not a number"},
        {"predelay", "12abc", "\"abc\" is no unit of a time; type it in ms or s"},
        {"decay", "-6 dB", "\"dB\" is no unit of a time; type it in s or ms"},
        {"wet", "2 s", "\"s\" is no unit of a proportion; type it in %"},
        {"stretch", "3 dB", "\"dB\" is no unit of a factor; type it in x or %"},
        {"hf", "5 ms", "\"ms\" is no unit of a frequency; type it in Hz or kHz"},
        {"gain", "3 Hz", "\"Hz\" is no unit of a level; type it in dB, x or %"},
        {"decay", "1e999", "\"1e999\" is too large"},
        {"gain", "1000 dB", "\"1000 dB\" is too large"},
    };
    VorloProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " \"" + c.text + "\"");
        const auto* spec = VorloParams::find (c.id);
        ASSERT_NE (spec, nullptr);
        const auto typed = VorloParams::textToValue (*spec, c.text);
        EXPECT_FALSE (typed.value.has_value());
        EXPECT_EQ (typed.refusal, c.reason);

        auto& parameter = parameterOf (p, c.id);
        parameter.setValueNotifyingHost (0.37f);
        EXPECT_EQ (parameter.getValueForText (c.text), parameter.getValue());
    }
}
