#include "ParamRow.h"

#include "VorloColour.h"

ParamRow::ParamRow (const juce::String& caption, VorloSliderLAF& laf, const juce::Font& rowFont)
    : labelText (caption), font (rowFont)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&laf);
    addAndMakeVisible (slider);

    auto valueFont = font;
    valueFont.setHeight (10.0f);
    valueLabel.setFont (valueFont.withExtraKerningFactor (0.1f));
    valueLabel.setColour (juce::Label::textColourId, VorloColour::value);
    valueLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (valueLabel);
}

ParamRow::~ParamRow()
{
    // The look-and-feel belongs to the editor and may outlive or predate this row.
    slider.setLookAndFeel (nullptr);
}

void ParamRow::paint (juce::Graphics& g)
{
    auto captionFont = font;
    captionFont.setHeight (11.33f);
    g.setFont (captionFont.withExtraKerningFactor (0.15f));
    g.setColour (VorloColour::paramLabel);
    g.drawText (labelText, 0, 0, 100, getHeight(), juce::Justification::centredLeft, true);
}

void ParamRow::resized()
{
    slider.setBounds (104, 0, 346, getHeight());
    valueLabel.setBounds (478, 0, 70, getHeight());
}
