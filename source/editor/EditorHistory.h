#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The steps the editor's undo history is made of. Both only set parameters
// through their normal path or restore a saved state, as a host would.
namespace EditorHistory
{
// One parameter moved from one value to another (a whole drag, a key press, a
// typed value). Values are normalised.
class ParameterEdit : public juce::UndoableAction
{
public:
    // `alreadyApplied`: the change happened (a drag) and the first perform only
    // records it.
    ParameterEdit (juce::RangedAudioParameter& parameter, float from, float to, bool alreadyApplied);

    bool perform() override;
    bool undo() override;
    // A following edit of the same parameter, recorded in the same step (a
    // burst of key presses, a double-click's reset after its first press
    // moved the value), makes one edit from the first value to the last.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    void set (float value);

    juce::RangedAudioParameter& parameter;
    const float from, to;
    bool skipNextPerform;
};

// A change of the whole sound (a program, randomize, an IR): it holds the
// state from the other side of the step, and each undo or redo swaps it with the
// state in force. A custom IR comes back with its samples, since they are
// part of the state.
class StateSwap : public juce::UndoableAction
{
public:
    // `before` is the state saved just before the change, which has happened.
    StateSwap (juce::AudioProcessor& processor, juce::MemoryBlock before);

    bool perform() override;
    bool undo() override;
    // In kilobytes, so a custom IR's minute of samples weighs what it costs.
    int getSizeInUnits() override;

private:
    bool swap();

    juce::AudioProcessor& processor;
    juce::MemoryBlock held;
    bool skipNextPerform = true;
};

// A history large enough for a few changes of a minute-long custom IR.
inline constexpr int maxKilobytes = 192 * 1024;
inline constexpr int minSteps = 4;
} // namespace EditorHistory
