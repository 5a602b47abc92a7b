#pragma once

#include "Glide.h"
#include "TailNetwork.h"
#include "TailSettings.h"

#include <juce_dsp/juce_dsp.h>

// The algorithmic half of the reverb: a comb and all-pass network fed with the
// convolved signal, blended back in under it (the convolution at
// convolutionLevel, the tail at its level). Freeze fades the network's input
// out before the network sustains, and back in after, instead of cutting it.
class AlgorithmicTail
{
public:
    using Settings = WetControls;

    // The convolved signal's level under the tail.
    static constexpr float convolutionLevel = 0.72f;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Both wet channels in place.
    void process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

private:
    void processStretch (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

    TailNetwork network;
    juce::AudioBuffer<float> tailBuffer; // the network's input and output
    Glide input, level;
};
