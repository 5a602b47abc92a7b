#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Something to play when no input file is given: a few percussive hits followed
// by a sustained chord, stereo, made in code so it is always available and the
// same on every run.
constexpr double demoSampleRate = 48000.0;

juce::AudioBuffer<float> makeDemoSignal();
