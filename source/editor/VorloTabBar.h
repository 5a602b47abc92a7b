#pragma once

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The page selector above the parameter pages: four page tabs at fixed positions
// and an information icon at the right end.
class VorloTabBar : public juce::Component, public juce::TooltipClient
{
public:
    static constexpr int maxTabs = 5;
    static constexpr int infoSlot = 4;

    // Appends a caption to the next free slot; a bar has exactly five slots, so
    // captions beyond them are not kept.
    void addTab (const juce::String& caption);

    VorloTabBar();

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;
    // Opens a page, or the information menu, as a press on its slot does.
    void activate (int slot);
    void paint (juce::Graphics& g) override;
    // The tip of the slot under the mouse.
    juce::String getTooltip() override;
    // The slot at x, or -1 between slots.
    int slotAt (int x) const;

    std::vector<juce::String> tabs;
    std::vector<juce::String> tips; // one per slot
    int selectedTab = 0;
    juce::Font font;
    std::function<void (int)> onTabSelected;
    std::function<void()> onInfoClicked;

    // What the keyboard reaches in each slot: Tab stops at each in turn, and
    // Space or Return opens it. The mouse goes to the bar itself.
    class SlotKey : public juce::Button
    {
    public:
        SlotKey() : juce::Button ({}) {}
        void paintButton (juce::Graphics&, bool, bool) override {}
    };
    std::array<SlotKey, maxTabs> slotKeys;

private:
    juce::Rectangle<int> slotBounds (int slot, int height) const;
};
