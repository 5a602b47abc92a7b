/*
 * Lays out and paints the tabs and turns presses into callbacks. Mouse presses, mapped from x to a
 * slot, and clicks of the per-slot keyboard buttons both end in activate, which selects a page or
 * reports the information slot. Painting, hit testing and the buttons' bounds share slotBounds, so
 * they agree. Captions must be added in slot order, the information slot's last.
 */
#include "VorloTabBar.h"

#include "VorloColour.h"

namespace
{
// Page tabs sit at fixed design positions; the information slot hugs the right edge.
constexpr int pageSlotX[] = {0, 80, 150, 230};
constexpr int pageSlotWidth[] = {61, 50, 46, 80};
constexpr int infoSlotWidth = 30;
} // namespace

VorloTabBar::VorloTabBar()
{
    for (int slot = 0; slot < maxTabs; ++slot)
    {
        auto& key = slotKeys[(size_t)slot];
        key.setInterceptsMouseClicks (false, false);
        key.setWantsKeyboardFocus (true);
        key.onClick = [this, slot] { activate (slot); };
        // Added hidden, so keyboard focus skips a slot until addTab gives it a caption.
        addChildComponent (key);
    }
}

void VorloTabBar::addTab (const juce::String& caption)
{
    if ((int)tabs.size() >= maxTabs)
        return;

    // The size before push_back is the index of the slot being filled, so the key is set up first.
    slotKeys[tabs.size()].setTitle (caption);
    slotKeys[tabs.size()].setVisible (true);
    tabs.push_back (caption);
    repaint();
}

void VorloTabBar::resized()
{
    for (int slot = 0; slot < maxTabs; ++slot)
        slotKeys[(size_t)slot].setBounds (slotBounds (slot, getHeight()));
}

juce::Rectangle<int> VorloTabBar::slotBounds (int slot, int height) const
{
    // Tested first because the page tables have four entries, and slot 4 would index past them.
    if (slot == infoSlot)
        return {getWidth() - infoSlotWidth, 0, infoSlotWidth, height};

    return {pageSlotX[slot], 0, pageSlotWidth[slot], height};
}

int VorloTabBar::slotAt (int x) const
{
    for (int slot = 0; slot < (int)tabs.size(); ++slot)
    {
        const auto bounds = slotBounds (slot, getHeight());
        // The right edge is exclusive: slot 1 takes x 80 to 129, while 135 lies in a gap and gives
        // -1.
        if (x >= bounds.getX() && x < bounds.getRight())
            return slot;
    }
    return -1;
}

juce::String VorloTabBar::getTooltip()
{
    const auto slot = slotAt (getMouseXYRelative().x);
    return slot >= 0 && slot < (int)tips.size() ? tips[(size_t)slot] : juce::String();
}

void VorloTabBar::mouseDown (const juce::MouseEvent& event)
{
    activate (slotAt (event.getPosition().x));
}

void VorloTabBar::activate (int slot)
{
    if (slot < 0 || slot >= (int)tabs.size())
        return;

    if (slot == infoSlot)
    {
        if (onInfoClicked)
            onInfoClicked();
        // Leaves before selectedTab changes, so the open page stays underlined.
        return;
    }

    // Stored before the callback, so a handler that reads selectedTab finds the new page.
    selectedTab = slot;
    repaint();
    if (onTabSelected)
        onTabSelected (slot);
}

void VorloTabBar::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    auto captionFont = font;
    captionFont.setHeight (15.5f);
    captionFont = captionFont.withExtraKerningFactor (0.1f);

    for (int slot = 0; slot < (int)tabs.size(); ++slot)
    {
        if (slot == infoSlot)
        {
            const juce::Rectangle<int> icon (w - 23, 2, 15, 15);
            g.setColour (VorloColour::label);
            g.drawEllipse (icon.toFloat(), 1.0f);
            auto letterFont = font;
            letterFont.setHeight (11.0f);
            g.setFont (letterFont);
            g.drawText ("i", icon, juce::Justification::centred, false);
            continue;
        }

        g.setColour (slot == selectedTab ? VorloColour::dark : VorloColour::label);
        g.setFont (captionFont);
        g.drawText (tabs[(size_t)slot], slotBounds (slot, h - 2), juce::Justification::topLeft, true);
    }

    g.setColour (VorloColour::line);
    g.fillRect (0, h - 1, w, 1);

    if (selectedTab < infoSlot && selectedTab < (int)tabs.size())
    {
        const auto underline = slotBounds (selectedTab, 2).withY (h - 2);
        g.setColour (VorloColour::dark);
        g.fillRect (underline);
    }
}
