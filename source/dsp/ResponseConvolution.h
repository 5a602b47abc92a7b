#pragma once

#include "ConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

// The convolution stage: plays through the current engine and, when a new
// response arrives, fades from the old engine to the new one so the change is
// heard without a click. Engines are built elsewhere and handed over whole; the
// ones this stage is done with wait in a lock-free list for `releaseRetired` on
// the message thread, so the audio thread never frees memory.
class ResponseConvolution
{
public:
    ~ResponseConvolution();

    // Drops the engines in play: the next `load` takes effect at once.
    void prepare (double sampleRate, int maximumBlockSize);

    // Audio thread. A playing engine fades out over 50 ms while the new one
    // fades in; without one, the new engine plays at once.
    void load (std::unique_ptr<ConvolutionEngine> engine) noexcept;

    // In place, stereo or mono; passes the signal through until an engine is loaded.
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    // Message thread: frees the engines the audio thread has finished with.
    void releaseRetired();

private:
    void retire (ConvolutionEngine* engine) noexcept;
    void processSlice (float* const* channels, int numChannels, int numSamples) noexcept;

    ConvolutionEngine* current = nullptr;
    ConvolutionEngine* fading = nullptr;
    std::atomic<ConvolutionEngine*> retired{nullptr};

    juce::AudioBuffer<float> fadeBuffer;
    int fadeLength = 1;
    int fadeRemaining = 0;
};
