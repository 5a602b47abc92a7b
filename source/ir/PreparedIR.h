#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A shaped response on its way from the message thread to the audio thread.
struct PreparedIR
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    bool normalise = true;

    // Link for the list of records the audio thread has finished with.
    PreparedIR* next = nullptr;
};
