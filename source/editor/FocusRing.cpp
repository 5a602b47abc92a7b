/*
 * Keeps a ring around the focused control by listening to the desktop's focus changes and moving
 * one child of the area, hidden until needed. Mouse clicks and keyboard focus pass it by, so it
 * can lie on top of the control.
 */
#include "FocusRing.h"

#include "VorloColour.h"

namespace
{
constexpr int margin = 2;
}

FocusRing::FocusRing (juce::Component& focusArea) : area (focusArea)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    area.addChildComponent (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusRing::globalFocusChanged (juce::Component* focused)
{
    // A focus change during a mouse press counts as no focus, which hides the ring.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        focused = nullptr;
    follow (focused);
}

void FocusRing::follow (juce::Component* focused)
{
    if (focused == nullptr || !area.isParentOf (focused) || !focused->isShowing())
    {
        setVisible (false);
        return;
    }
    setBounds (area.getLocalArea (focused, focused->getLocalBounds()).expanded (margin));
    toFront (false);
    setVisible (true);
    repaint();
}

void FocusRing::paint (juce::Graphics& g)
{
    // Dark with a light inner line: seen on the side panel and on the pages.
    const auto r = getLocalBounds().toFloat();
    g.setColour (VorloColour::dark);
    // The two one-pixel strokes fill the two-pixel margin added in follow(), so the control itself
    // stays uncovered.
    g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
    g.setColour (VorloColour::bg);
    g.drawRoundedRectangle (r.reduced (1.5f), 1.5f, 1.0f);
}
