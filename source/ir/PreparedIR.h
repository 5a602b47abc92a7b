#pragma once

#include "dsp/ConvolutionEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A shaped response on its way from the message thread to the audio thread.
struct PreparedIR
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    bool normalise = true;

    // The engine for `buffer`, built with it so the audio thread only swaps it in.
    std::unique_ptr<ConvolutionEngine> engine;

    // Link for the list of records the audio thread has finished with.
    PreparedIR* next = nullptr;
};
