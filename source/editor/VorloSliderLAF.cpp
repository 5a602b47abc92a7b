/*
 * Draws a linear slider as a thin line across the vertical middle of its box, with an 8-unit round
 * thumb centred on the position passed in.
 */
#include "VorloSliderLAF.h"

#include "VorloColour.h"

void VorloSliderLAF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float, float, juce::Slider::SliderStyle,
                                       juce::Slider&)
{
    const auto cy = (float)y + (float)height * 0.5f;

    g.setColour (VorloColour::track);
    g.drawLine ((float)x, cy, (float)(x + width), cy, 0.7f);

    constexpr float thumbSize = 8.0f;
    const juce::Rectangle<float> thumb (sliderPos - thumbSize / 2.0f, cy - thumbSize / 2.0f, thumbSize,
                                        thumbSize);
    // Filled before it is outlined, so the track does not show through the thumb.
    g.setColour (VorloColour::bg);
    g.fillEllipse (thumb);
    g.setColour (VorloColour::dark);
    g.drawEllipse (thumb, 0.85f);
}
