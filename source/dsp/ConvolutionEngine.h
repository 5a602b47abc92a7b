#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Zero-latency stereo convolution with one response, built off the audio thread.
//
// The response is cut into partitions that grow with their distance from the
// start: block-sized ones at the head, then eight times larger ones, up to
// 16384 samples. A partition of size L that starts at least 2L samples into the
// response is not due until one whole frame of L samples after its input is
// complete, so each frame's transform and multiply-adds are spread evenly over
// the callbacks of the frame before. No callback ever computes a whole long
// partition, and the output is the plain convolution with the response.
//
// Everything, transforms included, is allocated by the constructor; `process`
// neither allocates nor locks. Constructor and destructor plan and free FFTW
// transforms, so both belong off the audio thread.
class ConvolutionEngine
{
public:
    // `response` has one or two channels (one is used for both sides) at
    // `sampleRate`; an empty response behaves as a unit impulse. Normalising
    // scales the loudest channel to a fixed mean power over the band a 48 kHz
    // response covers, so every response plays at a comparable level, the same
    // at every rate.
    ConvolutionEngine (const juce::AudioBuffer<float>& response, bool normalise, int maximumBlockSize,
                       double sampleRate);
    ~ConvolutionEngine();

    ConvolutionEngine (const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator= (const ConvolutionEngine&) = delete;

    // Convolves one or two channels in place; blocks of any length.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The gain normalising applied (1 when off).
    float normalisationGain() const noexcept { return gain; }
    // The highest mean power gain, normalisation included, of the response in
    // one of the octaves the shimmer's loop runs through.
    float loudestOctavePower() const noexcept { return octavePower; }
    // Samples in the response this engine plays.
    int length() const noexcept { return responseLength; }

    // Link for lists of engines waiting to be freed off the audio thread.
    ConvolutionEngine* next = nullptr;

private:
    struct Level;

    void processChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept;

    std::vector<std::unique_ptr<Level>> levels;
    float gain = 1.0f;
    float octavePower = 1.0f;
    int responseLength = 0;
};
