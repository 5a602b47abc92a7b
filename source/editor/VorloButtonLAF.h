#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws every text button and popup menu of the editor. The look is chosen by the
// button's component ID, so the same object serves the side panel, the program
// grid and the impulse-response controls.
class VorloButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                         bool isDown) override;
    juce::Font getPopupMenuFont() override;

    juce::Font font;
};
