#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The names a saved state is written with. Every project and preset saved so
// far holds them, so they never change.
namespace StateProperties
{
inline const juce::Identifier type{"VorloState"};
inline const juce::Identifier currentPreset{"currentPreset"};
inline const juce::Identifier currentIRIndex{"currentIRIndex"}; // -1 for a custom IR
inline const juce::Identifier currentIRName{"currentIRName"};
inline const juce::Identifier customIR{"customIR"}; // the samples, as binary data
inline const juce::Identifier customIRChannels{"customIRChannels"};
inline const juce::Identifier customIRSamples{"customIRSamples"};
inline const juce::Identifier customIRSampleRate{"customIRSampleRate"};
// The samples' checksum, with the length and name of the IR it was made for:
// a build that does not know it keeps it in the state when it saves another IR.
inline const juce::Identifier customIRChecksum{"customIRChecksum"};

// The framework's own layout of a parameter's value inside the state.
inline const juce::Identifier parameter{"PARAM"};
inline const juce::Identifier parameterId{"id"};
inline const juce::Identifier parameterValue{"value"};
} // namespace StateProperties
