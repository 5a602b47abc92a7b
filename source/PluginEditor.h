#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorloProcessor;

class VorloEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit VorloEditor (VorloProcessor& p);
};
