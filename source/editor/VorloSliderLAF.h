#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A hairline track with a small round thumb; the value is read from the row's
// read-out, so the track carries no value fill.
class VorloSliderLAF : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};
