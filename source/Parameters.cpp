#include "Parameters.h"

#include <string_view>

namespace VorloParams
{
namespace
{
// A row that names the wrong field fills one field twice and leaves another
// unset, which no build error would show otherwise.
constexpr bool isWellFormed()
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& spec = table[i];
        if ((spec.value == nullptr) == (spec.on == nullptr) || (spec.programField && spec.isSwitch()) ||
            (spec.programSwitch && !spec.isSwitch()) ||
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
               "every parameter fills a field of its own and sets its default inside its range");
} // namespace

const Spec* find (juce::StringRef id) noexcept
{
    for (const auto& spec : table)
        if (id == juce::StringRef (spec.id))
            return &spec;
    return nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : table)
    {
        const juce::ParameterID id{spec.id, 0};
        if (spec.isSwitch())
            layout.add (std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, spec.name, juce::NormalisableRange<float> (spec.start, spec.end, spec.step, spec.skew),
                spec.defaultValue));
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
