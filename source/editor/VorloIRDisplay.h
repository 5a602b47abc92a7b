#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The impulse response as a filled envelope mirrored about the centre line.
class VorloIRDisplay : public juce::Component
{
public:
    // Reduces the IR to one peak per display column. The buffer is only
    // read during the call.
    void setIR (const juce::AudioBuffer<float>& ir);

    void paint (juce::Graphics& g) override;

    std::vector<float> peaks;
};
