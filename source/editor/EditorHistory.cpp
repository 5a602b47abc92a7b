/*
 * Implements the undo steps: a parameter edit stores both end values, while a state swap stores
 * one state and exchanges it with the live one. Both skip their first perform when the change has
 * already happened, so recording it does not apply it twice.
 */
#include "EditorHistory.h"

namespace EditorHistory
{
ParameterEdit::ParameterEdit (juce::RangedAudioParameter& p, float fromValue, float toValue,
                              bool alreadyApplied)
    : parameter (p), from (fromValue), to (toValue), skipNextPerform (alreadyApplied)
{
}

void ParameterEdit::set (float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

bool ParameterEdit::perform()
{
    if (std::exchange (skipNextPerform, false))
        return true;
    set (to);
    return true;
}

bool ParameterEdit::undo()
{
    set (from);
    return true;
}

juce::UndoableAction* ParameterEdit::createCoalescedAction (juce::UndoableAction* next)
{
    auto* edit = dynamic_cast<ParameterEdit*> (next);
    if (edit == nullptr || &edit->parameter != &parameter)
        return nullptr;
    // The undo manager merges after the newer edit was performed, so the merged edit's next
    // perform is a redo and must set the value.
    return new ParameterEdit (parameter, from, edit->to, false);
}

StateSwap::StateSwap (juce::AudioProcessor& p, juce::MemoryBlock before)
    : processor (p), held (std::move (before))
{
}

bool StateSwap::swap()
{
    juce::MemoryBlock now;
    // Read before the restore overwrites it, or the next swap would have nothing to return to.
    processor.getStateInformation (now);
    processor.setStateInformation (held.getData(), (int)held.getSize());
    held = std::move (now);
    return true;
}

bool StateSwap::perform()
{
    if (std::exchange (skipNextPerform, false))
        return true;
    return swap();
}

bool StateSwap::undo()
{
    return swap();
}

int StateSwap::getSizeInUnits()
{
    return (int)(held.getSize() / 1024) + 1;
}
} // namespace EditorHistory
