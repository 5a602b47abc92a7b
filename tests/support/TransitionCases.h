#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <functional>
#include <vector>

// The renders behind the transitions table, shared with the unit tests that
// hold its goals: a sine through a freshly prepared processor, with parameters
// changed at block starts as a host would.
namespace Transitions
{
inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;

inline void set (VorloProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A stereo room of decaying noise from a fixed seed: the built-in rooms are
// synthesised afresh by every instance, which would make the figures wander
// from run to run.
inline void seededRoom (VorloProcessor& p)
{
    const auto length = static_cast<int> (0.6 * rate);
    juce::AudioBuffer<float> room (2, length);
    juce::Random random (14);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            room.setSample (c, i,
                            (2.0f * random.nextFloat() - 1.0f) *
                                std::exp (-6.9f * static_cast<float> (i) / static_cast<float> (length)));
    set (p, VorloParams::normalize, 1.0f);
    p.installCustomIR (std::move (room), rate, "SEEDED ROOM");
}

// The first factory program's settings on the seeded room.
inline void smallRoom (VorloProcessor& p)
{
    p.setCurrentProgram (0);
    seededRoom (p);
}

// Every stage that is not linear and time-invariant off, so what the change adds
// is not hidden among what the stages add anyway.
inline void cleanPatch (VorloProcessor& p)
{
    seededRoom (p);
    for (const auto& [id, value] : {std::pair{VorloParams::shimmer, 0.0f},
                                    {VorloParams::press, 0.0f},
                                    {VorloParams::drive, 0.0f},
                                    {VorloParams::delay, 0.0f},
                                    {VorloParams::haas, 0.0f},
                                    {VorloParams::wet, 0.5f},
                                    {VorloParams::gain, 1.0f}})
        set (p, id, value);
}

// An IR of a single unit sample: the wet path then shows a stage's own
// products on a clean sine instead of a room's colour.
inline void identityPatch (VorloProcessor& p)
{
    juce::AudioBuffer<float> unit (1, 64);
    unit.clear();
    unit.setSample (0, 0, 1.0f);
    for (const auto& [id, value] : {std::pair{VorloParams::normalize, 0.0f},
                                    {VorloParams::direction, 0.0f},
                                    {VorloParams::stretch, 1.0f}})
        set (p, id, value);
    p.installCustomIR (std::move (unit), rate, "UNIT");
    for (const auto& [id, value] : {std::pair{VorloParams::shimmer, 0.0f},
                                    {VorloParams::press, 0.0f},
                                    {VorloParams::drive, 0.0f},
                                    {VorloParams::delay, 0.0f},
                                    {VorloParams::haas, 0.0f},
                                    {VorloParams::tail, 0.0f},
                                    {VorloParams::predelay, 0.0f},
                                    {VorloParams::lf, 20.0f},
                                    {VorloParams::hf, 20000.0f},
                                    {VorloParams::wet, 1.0f},
                                    {VorloParams::gain, 1.0f}})
        set (p, id, value);
}

using Automation = std::function<void (VorloProcessor&, double seconds)>;

// Renders `seconds` of a sine (or a sum of sines) on both inputs and returns
// one output channel (the left unless asked).
inline std::vector<float> render (const std::function<void (VorloProcessor&)>& setup,
                                  const Automation& automate, std::initializer_list<double> frequencies,
                                  float amplitude, double seconds, int channel = 0)
{
    // Set up before preparing, so no randomly synthesised room ever plays.
    VorloProcessor p;
    setup (p);
    p.prepareToPlay (rate, blockSize);

    const auto total = static_cast<int> (seconds * rate);
    std::vector<float> out;
    out.reserve (static_cast<size_t> (total));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto scale = amplitude / static_cast<float> (frequencies.size());

    for (int start = 0; start < total; start += blockSize)
    {
        automate (p, start / rate);
        for (int i = 0; i < blockSize; ++i)
        {
            double v = 0.0;
            for (auto f : frequencies)
                v += std::sin (juce::MathConstants<double>::twoPi * f * (start + i) / rate);
            buffer.setSample (0, i, scale * static_cast<float> (v));
            buffer.setSample (1, i, scale * static_cast<float> (v));
        }
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
    }
    return out;
}

inline Automation none()
{
    return [] (VorloProcessor&, double) {};
}

// A linear move of one parameter from `from` to `to` between 1 s and 5 s, sent
// once per block as a host sends automation.
inline Automation sweep (const char* id, float from, float to)
{
    return [=] (VorloProcessor& p, double t)
    {
        const auto x = juce::jlimit (0.0, 1.0, (t - 1.0) / 4.0);
        set (p, id, from + static_cast<float> (x) * (to - from));
    };
}

// The same move with a fresh value every block, finer than the parameter's own
// steps: what the chain does with automation when its resolution is not the limit.
inline Automation sweepEveryBlock (const char* id, float from, float to)
{
    return [=] (VorloProcessor& p, double t)
    {
        const auto x = juce::jlimit (0.0, 1.0, (t - 1.0) / 4.0);
        p.apvts.getRawParameterValue (id)->store (from + static_cast<float> (x) * (to - from));
    };
}

// Runs `change` once, at the first block starting at or after `eventSeconds`.
inline Automation at (double eventSeconds, std::function<void (VorloProcessor&)> change)
{
    return [=, done = false] (VorloProcessor& p, double t) mutable
    {
        if (!done && t >= eventSeconds)
        {
            done = true;
            change (p);
        }
    };
}
} // namespace Transitions
