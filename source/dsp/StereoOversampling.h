#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// 2^order times oversampling of a stereo pair with the framework's
// maximum-quality half-band IIR filters (per stage two cascades of first-order
// all-passes, one of them a sample late), without latency compensation: the
// output of juce::dsp::Oversampling<float> (2, order, filterHalfBandPolyphaseIIR,
// true, false), bit for bit, for the drive's saturation, but for the
// framework's snap to zero of the filters' states at the end of every block:
// the chain flushes denormals anyway, and a snap at the end of each call would
// make the output depend on how the host cuts its blocks.
//
// The framework filters one channel at a time, and each cascade is a chain of
// dependent multiplications and additions that the processor has to wait on.
// Here both channels' two cascades share one vector, so the four chains run as
// one: the same operations on the same values, about twice as fast.
class StereoOversampling
{
public:
    explicit StereoOversampling (size_t order);

    // Allocates for blocks of up to this many host-rate samples and clears.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    // The two channels of `input` at the oversampled rate, in the object's own
    // buffer, to be changed in place before `processSamplesDown`.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    static constexpr int maxSlots = 4;

    // One direction of one stage. Slot s holds the s-th all-pass of the direct
    // and of the delayed cascade, lanes: left direct, left delayed, right
    // direct, right delayed. The delayed cascade may be one all-pass shorter;
    // its lanes then pass the last slot unchanged.
    struct Cascade
    {
        int slots = 0;
        alignas (16) float alpha[maxSlots][4]{};
        alignas (16) float state[maxSlots][4]{};
        alignas (16) float lastSlotLanes[4]{};

        void design (float transitionWidth, float stopbandDb);
    };

    struct Stage
    {
        Cascade up, down;
        // The delayed cascade's previous output, lanes 0 and 2 (left, right).
        alignas (16) float delayed[4]{};
        juce::AudioBuffer<float> buffer;
    };

    static void upsample (Cascade& cascade, const float* inL, const float* inR, float* outL, float* outR,
                          size_t numSamples) noexcept;
    static void downsample (Stage& stage, float* outL, float* outR, size_t numSamples) noexcept;

    std::vector<Stage> stages;
    juce::AudioBuffer<float> unchanged; // order 0: the signal as it came
};
