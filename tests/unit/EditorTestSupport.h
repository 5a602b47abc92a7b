#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A left-button press at x (in the target's own coordinates), as the tab bar receives it.
inline juce::MouseEvent pressAt (juce::Component& target, float x)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position{x, 5.0f};
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &target,
            &target,
            now,
            position,
            now,
            1,
            false};
}
