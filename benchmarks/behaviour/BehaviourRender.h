#pragma once

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <cmath>
#include <functional>
#include <vector>

// Renders behind the behaviour table, shared with the unit tests that hold its
// goals: the processor as a host runs it, at any rate and block size, on a
// program's settings.
namespace Behaviour
{
struct Stereo
{
    std::vector<float> left, right;
};

inline void set (VorloProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Band-limited noise (100 Hz to 8 kHz, second-order edges) at -20 dBFS RMS,
// from a fixed seed.
inline std::vector<float> burst (double rate, double seconds)
{
    const auto n = static_cast<int> (seconds * rate);
    std::vector<float> x (static_cast<size_t> (n));
    juce::Random random (23);
    juce::dsp::IIR::Filter<double> low, high;
    low.coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 8000.0);
    high.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 100.0);
    double energy = 0.0;
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        y[i] = high.processSample (low.processSample (2.0 * random.nextDouble() - 1.0));
        energy += y[i] * y[i];
    }
    const auto scale = 0.1 / std::sqrt (energy / juce::jmax (1, n));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (y[i] * scale);
    return x;
}

// Sets up a processor after its first preparation, as a user picks a program
// during a session; the second preparation puts its response in place.
using Setup = std::function<void (VorloProcessor&)>;

inline Setup program (int index, bool normalise = true)
{
    return [=] (VorloProcessor& p)
    {
        set (p, VorloParams::normalize, normalise ? 1.0f : 0.0f);
        p.setCurrentProgram (index);
    };
}

// `input` on both channels, then silence up to `seconds`.
inline Stereo render (const Setup& setup, double rate, int blockSize, const std::vector<float>& input,
                      double seconds)
{
    VorloProcessor p;
    p.prepareToPlay (rate, blockSize);
    setup (p);
    p.prepareToPlay (rate, blockSize);

    const auto total = static_cast<int> (seconds * rate);
    Stereo out;
    out.left.reserve (static_cast<size_t> (total));
    out.right.reserve (static_cast<size_t> (total));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<size_t> (start + i);
            const auto v = k < input.size() ? input[k] : 0.0f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        p.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }
    return out;
}

inline double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    to = juce::jmin (to, x.size());
    double energy = 0.0;
    for (auto i = from; i < to; ++i)
        energy += static_cast<double> (x[i]) * x[i];
    return 10.0 * std::log10 (energy / static_cast<double> (juce::jmax<size_t> (1, to - from)) + 1.0e-30);
}

// Both channels' RMS over seconds [from, to).
inline double levelDb (const Stereo& s, double rate, double from, double to)
{
    const auto a = static_cast<size_t> (from * rate), b = static_cast<size_t> (to * rate);
    return 10.0 * std::log10 (0.5 * (std::pow (10.0, rmsDb (s.left, a, b) / 10.0) +
                                     std::pow (10.0, rmsDb (s.right, a, b) / 10.0)));
}

// RMS of the difference between two renders relative to the first's, in dB.
inline double differenceDb (const Stereo& a, const Stereo& b)
{
    double signal = 0.0, difference = 0.0;
    for (auto [x, y] : {std::pair{&a.left, &b.left}, std::pair{&a.right, &b.right}})
        for (size_t i = 0; i < juce::jmin (x->size(), y->size()); ++i)
        {
            signal += static_cast<double> ((*x)[i]) * (*x)[i];
            const auto d = static_cast<double> ((*x)[i]) - (*y)[i];
            difference += d * d;
        }
    return 10.0 * std::log10 ((difference + 1.0e-300) / (signal + 1.0e-300));
}
} // namespace Behaviour
