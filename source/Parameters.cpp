#include "Parameters.h"

#include <string_view>

namespace VorloParams
{
namespace
{
// A row that names the wrong field fills one field twice and leaves another
// unset, which no build error would show otherwise. A continuous parameter
// takes its text from its row's read-out.
constexpr bool isWellFormed()
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& spec = table[i];
        if ((spec.value == nullptr) == (spec.on == nullptr) || (spec.programField && spec.isSwitch()) ||
            (spec.programSwitch && !spec.isSwitch()) || (!spec.isSwitch() && !spec.hasRow()) ||
            !(spec.start <= spec.defaultValue && spec.defaultValue <= spec.end))
            return false;
        for (size_t j = 0; j < i; ++j)
            if (std::string_view (table[j].id) == spec.id || (spec.value && table[j].value == spec.value) ||
                (spec.on && table[j].on == spec.on) ||
                (spec.programField && table[j].programField == spec.programField))
                return false;
    }
    return true;
}
static_assert (isWellFormed(),
               "every parameter fills a field of its own, sets its default inside its range and, "
               "unless it is a switch, has a row");
} // namespace

const Spec* find (juce::StringRef id) noexcept
{
    for (const auto& spec : table)
        if (id == juce::StringRef (spec.id))
            return &spec;
    return nullptr;
}

juce::String valueToText (const Spec& spec, float value)
{
    return formatReadout (spec.row.readout, value);
}

TypedValue textToValue (const Spec& spec, const juce::String& text)
{
    auto typed = readTyped (spec.row.readout, text);
    // A read-out rounds: the top of a level's range (+12.04 dB) shows as
    // "12.0 dB", which read back would fall just short of it. A text that
    // means what an end's own text means is that end.
    for (const auto end : {spec.start, spec.end})
        if (typed.value.has_value() &&
            readTyped (spec.row.readout, valueToText (spec, end)).value == typed.value)
            typed.value = end;
    return typed;
}

namespace
{
class ContinuousParameter final : public juce::AudioParameterFloat
{
public:
    explicit ContinuousParameter (const Spec& parameterSpec)
        : juce::AudioParameterFloat (juce::ParameterID{parameterSpec.id, 0}, parameterSpec.name,
                                     juce::NormalisableRange<float> (parameterSpec.start, parameterSpec.end,
                                                                     parameterSpec.step, parameterSpec.skew),
                                     parameterSpec.defaultValue),
          spec (parameterSpec)
    {
    }

    juce::String getText (float normalised, int maximumLength) const override
    {
        const auto text = valueToText (spec, convertFrom0to1 (normalised));
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto typed = textToValue (spec, text);
        return convertTo0to1 (typed.value.value_or (get()));
    }

private:
    const Spec& spec;
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : table)
    {
        if (spec.isSwitch())
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{spec.id, 0}, spec.name,
                                                                    spec.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<ContinuousParameter> (spec));
    }
    return layout;
}
} // namespace VorloParams

VorloParameters::VorloParameters (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = state.getRawParameterValue (VorloParams::table[i].id);
        jassert (values[i] != nullptr);
    }
}

ParameterSnapshot VorloParameters::snapshot() const noexcept
{
    ParameterSnapshot snapshot{};
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = VorloParams::table[i];
        const auto value = values[i]->load (std::memory_order_relaxed);
        // A host may leave a switch anywhere between 0 and 1; above the middle is on.
        if (spec.isSwitch())
            snapshot.*spec.on = value > 0.5f;
        else
            snapshot.*spec.value = value;
    }
    return snapshot;
}
