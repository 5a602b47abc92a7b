#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A ring around the control that has the keyboard focus, drawn over the
// window's controls while the keyboard is in use. A control the mouse pressed
// takes the focus too, but gets no ring: it is in plain sight already.
class FocusRing : public juce::Component, private juce::FocusChangeListener
{
public:
    // Drawn as a child of `area`, around the focused controls inside it.
    explicit FocusRing (juce::Component& area);
    ~FocusRing() override;

    void paint (juce::Graphics& g) override;
    // Follows the focus (also on a key press in a control that already had it).
    void follow (juce::Component* focused);

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& area;
};
