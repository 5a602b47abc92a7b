#pragma once

#include "VorloSliderLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One labelled parameter: caption on the left, slider in the middle, value
// read-out on the right. The editor binds the slider and writes the read-out.
class ParamRow : public juce::Component
{
public:
    ParamRow (const juce::String& caption, VorloSliderLAF& laf, const juce::Font& font);
    ~ParamRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::Label valueLabel;
    juce::String labelText;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRow)
};
