#pragma once

#include "Glide.h"

#include <juce_dsp/juce_dsp.h>

// Keeps the block's input as it came and mixes it with the wet path at the end:
// dry weight 1 - wet, wet weight wet x gain; a mono output takes the mean of the
// two wet channels. The weights glide; once steady the mix is plain buffer
// arithmetic, which leaves the input untouched at wet 0.
class DryWetMix
{
public:
    struct Settings
    {
        float wet = 0.5f;
        float gain = 1.0f; // on the wet signal only
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Copies the input, then clears its non-finite samples: one such sample
    // would otherwise lodge in the filters and the tail's feedback network and
    // silence the effect until the next preparation. The copy keeps the input
    // as it came.
    void pushDry (juce::dsp::AudioBlock<float> io) noexcept;

    // Writes the output over `io` from the dry copy and the two-channel `wet`.
    void mix (juce::dsp::AudioBlock<float> io, juce::dsp::AudioBlock<const float> wet,
              const Settings& settings) noexcept;

    const juce::AudioBuffer<float>& dryCopy() const noexcept { return dry; }

private:
    // Samples `offset` onwards of the block's dry copy into `io`.
    void mixStretch (juce::dsp::AudioBlock<float> io, juce::dsp::AudioBlock<const float> wet,
                     int offset) noexcept;

    juce::AudioBuffer<float> dry;
    Glide dryWeight, wetWeight;
};
