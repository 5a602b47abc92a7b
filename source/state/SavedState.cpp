/*
 * Judges a state tree before it is restored. check goes through the root's direct children for
 * parameter values that parameterValue cannot read, and only then, if the state names a custom IR,
 * has CustomIRState::read verify and rebuild it. The first problem found ends the check and
 * supplies the message.
 */
#include "SavedState.h"

#include "state/StateProperties.h"

#include <cmath>
#include <limits>

namespace SavedState
{
std::optional<double> parameterValue (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto text = value.toString().trim();
    if (text.isEmpty())
        return std::nullopt;

    // The framework's reader, not strtod: a host's locale may use a decimal comma.
    const auto start = text.getCharPointer();
    auto end = start;
    const auto number = juce::CharacterFunctions::readDoubleValue (end);
    // Text left over after the number means it is not one: for "0,5" the reader stops at the
    // comma, and the value is refused rather than taken as 0.
    if (end == start || !end.isEmpty() || !std::isfinite (number) ||
        std::abs (number) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;
    return number;
}

Checked check (const juce::ValueTree& state, std::shared_ptr<const StateDocument::EncodedBlock> kept)
{
    for (const auto& child : state)
        if (child.hasType (StateProperties::parameter) &&
            !parameterValue (child.getProperty (StateProperties::parameterValue)).has_value())
            return {
                juce::Result::fail ("The value saved for " +
                                    child.getProperty (StateProperties::parameterId).toString().quoted() +
                                    " is not a number: " +
                                    child.getProperty (StateProperties::parameterValue).toString().quoted()),
                false, std::nullopt};

    // Index -1 stands for a custom IR. A state without the property counts as 0, so sample data
    // left in it is not read.
    if (static_cast<int> (state.getProperty (StateProperties::currentIRIndex, 0)) != -1)
        return {};
    auto read = CustomIRState::read (state, std::move (kept));
    if (read.damaged)
        return {juce::Result::fail ("The custom IR's samples are damaged: they do not match their checksum"),
                false, std::nullopt};
    return {juce::Result::ok(), true, std::move (read.restored)};
}
} // namespace SavedState
