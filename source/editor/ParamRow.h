#pragma once

#include "Readouts.h"
#include "VorloSliderLAF.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

// The row's slider, with the keyboard and right-button handling users expect of
// a parameter control: every change it makes itself goes through `onEdit`, so
// the editor can record it as one step and bracket it as one host gesture.
class ParamSlider : public juce::Slider
{
public:
    // Arrow keys move by a fiftieth of the travel (a thousandth with Shift), Page
    // Up/Down by a tenth, Home/End to the ends; never by less than one step.
    bool keyPressed (const juce::KeyPress& key) override;
    // The right button opens the row's menu instead of moving the thumb.
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // A double-click puts the default value back.
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    // The value after moving `fraction` of the travel from the current one.
    double valueMovedBy (double fraction);

    // True while a double-click puts the default back: that change ends what
    // the double-click's first press began.
    bool isResetting() const noexcept { return resetting; }
    // True when the last press was released where it was made (a click, not
    // a drag), from the release on.
    bool lastPressWasAClick() const noexcept { return pressWasAClick; }

    std::function<void (double)> onEdit;
    // A key press's value; `onEdit` takes it where this is not set.
    std::function<void (double)> onKeyEdit;
    std::function<void()> onContextMenu;

private:
    bool resetting = false;
    bool pressWasAClick = false;
    juce::Point<float> pressedAt;
};

// One labelled parameter: caption on the left, slider in the middle, value
// read-out on the right. The editor binds the slider, writes the read-out and
// reads what is typed into it after a double-click.
class ParamRow : public juce::Component
{
public:
    ParamRow (const juce::String& caption, Readout readout, VorloSliderLAF& laf, const juce::Font& font);
    ~ParamRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Opens the read-out for typing, as a double-click on it does.
    void startTyping();

    // The text entered in the read-out, for the editor to read and commit.
    std::function<void (const juce::String&)> onTyped;

    ParamSlider slider;
    juce::Label valueLabel;
    juce::String labelText;
    const Readout readout;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRow)
};
