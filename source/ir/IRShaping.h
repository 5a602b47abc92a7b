#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace IRShaping
{
// Resamples a source IR to the host rate with the stretch factor applied
// (linear interpolation, after a low-pass below the new half rate where fewer
// samples come out than go in), cuts it at a minute and optionally reverses it.
// Non-finite source samples become silence so they cannot poison the engine.
juce::AudioBuffer<float> shape (const juce::AudioBuffer<float>& source, double sourceRate, double hostRate,
                                float stretch, bool reverse);

// Length of the shaped IR for a source of the given length.
int shapedLength (int sourceLength, double sourceRate, double hostRate, float stretch);
} // namespace IRShaping
