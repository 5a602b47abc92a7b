#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

// Zero-latency stereo convolution with one IR, built off the audio thread.
//
// The IR's first 64 taps are a direct filter, summed in the same order
// for every output sample. The rest is cut into partitions that grow with their
// distance from the start: 64 samples, then eight times larger ones, up to
// 16384 samples. A partition of size L that starts L samples into the IR
// is computed when a frame of L samples is complete; one that starts at least
// 2L in is not due until one whole frame after its input is complete, so each
// frame's transform and multiply-adds are spread evenly over the callbacks of
// the frame before. No callback ever computes a whole long partition, and the
// output is the plain convolution with the IR. Transforms only ever see
// whole frames, so the output is the same to the last bit however the calls
// cut the input, and the layout does not depend on the host's block size.
//
// Everything, transforms included, is allocated by the constructor; `process`
// neither allocates nor locks. Constructor and destructor plan and free FFTW
// transforms, so both belong off the audio thread.
class ConvolutionEngine
{
public:
    // `ir` has one or two channels (one is used for both sides) at
    // `sampleRate`, played at `gain`; an empty IR behaves as a unit
    // impulse.
    ConvolutionEngine (const juce::AudioBuffer<float>& ir, float gain, double sampleRate);
    ~ConvolutionEngine();

    ConvolutionEngine (const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator= (const ConvolutionEngine&) = delete;

    // Convolves one or two channels in place; blocks of any length.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The gain that sets the loudest channel of a 48 kHz IR to a fixed
    // mean power, so every IR plays at a comparable level; 1 for a
    // silent one. An IR playing at another rate takes the gain it has at
    // 48 kHz, which keeps its level the same at every rate.
    static float normalisingGain (const juce::AudioBuffer<float>& ir);

    // The gain the IR plays at.
    float normalisationGain() const noexcept { return gain; }
    // The highest mean power gain, normalisation included, of the IR in
    // one of the octaves the shimmer's loop runs through.
    float loudestOctavePower() const noexcept { return octavePower; }
    // Samples in the IR this engine plays.
    int length() const noexcept { return irLength; }

    // Taps the head filters directly.
    static constexpr int directTaps = 64;

    // Link for lists of engines waiting to be freed off the audio thread.
    ConvolutionEngine* next = nullptr;

private:
    struct Level;

    void processChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept;

    struct Head
    {
        // Per channel: the first taps, last first; the previous frame's input and this one's.
        alignas (16) std::array<std::array<float, directTaps>, 2> reversed{};
        std::array<std::array<float, 2 * directTaps>, 2> line{};
        int position = 0;
    };

    Head head;
    std::vector<std::unique_ptr<Level>> levels;
    float gain = 1.0f;
    float octavePower = 1.0f;
    int irLength = 0;
};
