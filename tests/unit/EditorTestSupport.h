#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse event on target with the given buttons and keys, at position (in the
// target's own coordinates).
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods,
                                    juce::Point<float> position = {20.0f, 5.0f}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            mods,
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
            clicks,
            false};
}

// A left-button press at x (in the target's own coordinates), as the tab bar receives it.
inline juce::MouseEvent pressAt (juce::Component& target, float x)
{
    return mouseEvent (target, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), {x, 5.0f});
}
