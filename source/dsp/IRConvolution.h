#pragma once

#include "EngineHandOver.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>

// The convolution stage: plays through the current engine and, when a new
// IR arrives, fades from the old engine to the new one so the change is
// heard without a click. Engines are built elsewhere and arrive whole through
// the hand-over; the ones this stage is done with go back through it to be
// freed off the audio thread.
class IRConvolution
{
public:
    explicit IRConvolution (EngineHandOver& engines) : handOver (engines) {}
    ~IRConvolution();

    // Hands back the engines in play: the next one picked up takes effect at once.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Ends a fade in progress, keeping the newer engine.
    void reset() noexcept;

    // Audio thread, before `process`: takes over the engine waiting in the
    // hand-over, if any. An engine still ringing fades out over 50 ms while the
    // new one fades in; otherwise (none, or one that has heard nothing for
    // longer than its IR) the new engine plays at once, so an IR
    // chosen while the input is silent plays from its first sample.
    void pickUp() noexcept;

    // In place, stereo or mono, at most the prepared block; passes the signal
    // through until an engine is loaded.
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    // The power gain the shimmer's loop sees through the engines in play, the
    // louder of the two during a fade; a unit impulse until one is loaded.
    float irPower() const noexcept;

    // Samples until a fade in progress ends (0 when none is).
    int fadeSamplesLeft() const noexcept { return fading != nullptr ? fadeRemaining : 0; }

private:
    EngineHandOver& handOver;
    ConvolutionEngine* current = nullptr;
    ConvolutionEngine* fading = nullptr;

    juce::AudioBuffer<float> fadeBuffer;
    int fadeLength = 1;
    int fadeRemaining = 0;
    // Samples since the last that carried sound (saturating).
    int silentFor = std::numeric_limits<int>::max();
};
