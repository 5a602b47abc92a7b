#pragma once

#include "state/CustomIRState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// What a restore of a saved state checks before it changes anything: a host's
// state, `vorlo-render --state` and a user's preset are the same document, and
// a damaged one is refused whole, with the reason.
namespace SavedState
{
// A saved value as written: a decimal number, or a number property of a tree
// built in memory. Anything else, or a value beyond a float, is no value.
std::optional<double> parameterValue (const juce::var& value);

struct Checked
{
    juce::Result result = juce::Result::ok();
    // Whether the state names a custom IR, and that IR when its data is
    // whole; a state whose data is missing or inconsistent is not refused
    // for it here, since a host restore then plays the program's IR.
    bool namesCustomIR = false;
    std::optional<CustomIRState::Restored> customIR;
};

// Refuses a state with a parameter value that is not a number, or a custom
// IR whose samples do not match their checksum (see CustomIRState::read,
// which takes `kept` the same way).
Checked check (const juce::ValueTree& state,
               std::shared_ptr<const StateDocument::EncodedBlock> kept = nullptr);
} // namespace SavedState
