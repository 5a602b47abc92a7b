#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws every text button, popup menu and tooltip of the editor. The look is
// chosen by the button's component ID, so the same object serves the side
// panel, the program grid and the impulse-response controls.
class VorloButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                         bool isDown) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    juce::Font font;

    // The tooltip window lives in the editor's own, unscaled coordinates, while
    // everything else is drawn in design units scaled onto the window: tooltips
    // are sized by this factor to match. Menus scale with the button they open from.
    float tooltipScale = 1.0f;

private:
    juce::Font tooltipFont() const;
};
