#pragma once

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <complex>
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

// Noise with one flat spectrum in hertz at every rate, 100 Hz to 8 kHz, at
// -20 dBFS RMS, from a fixed seed. The burst's filters bend differently near
// each rate's top, which alone moves a dark room's wet level by half a
// decibel between 22.05 and 192 kHz; levels across rates are measured on this.
inline std::vector<float> flatNoise (double rate, double seconds)
{
    const auto n = static_cast<int> (seconds * rate);
    int order = 1;
    while ((1 << order) < n)
        ++order;
    const auto size = 1 << order;
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (size)), signal (spectrum.size());
    juce::Random random (29);
    for (int k = 1; k < size / 2; ++k)
    {
        const auto hz = k * rate / size;
        if (hz < 100.0 || hz > 8000.0)
            continue;
        const auto bin = std::polar (1.0f, juce::MathConstants<float>::twoPi * random.nextFloat());
        spectrum[static_cast<size_t> (k)] = bin;
        spectrum[static_cast<size_t> (size - k)] = std::conj (bin);
    }
    juce::dsp::FFT (order).perform (spectrum.data(), signal.data(), true);
    std::vector<float> x (static_cast<size_t> (n));
    double energy = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = signal[i].real();
        energy += static_cast<double> (x[i]) * x[i];
    }
    const auto scale = static_cast<float> (0.1 / std::sqrt (energy / juce::jmax (1, n)));
    for (auto& v : x)
        v *= scale;
    return x;
}

// Sets up a processor after its first preparation, as a user picks a program
// during a session; the second preparation puts its IR in place.
using Setup = std::function<void (VorloProcessor&)>;

inline Setup program (int index, bool normalise = true)
{
    return [=] (VorloProcessor& p)
    {
        set (p, VorloParams::normalize, normalise ? 1.0f : 0.0f);
        p.setCurrentProgram (index);
    };
}

// A parameter set to a plain value before sample `at`, as a host's
// sample-accurate automation does: the block it falls in is split there.
struct Change
{
    int at;
    const char* id;
    float value;
};

// `input` on both channels, then silence up to `seconds`.
inline Stereo render (const Setup& setup, double rate, int blockSize, const std::vector<float>& input,
                      double seconds, const std::vector<Change>& changes = {})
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
    auto next = changes.begin();
    for (int start = 0; start < total;)
    {
        for (; next != changes.end() && next->at <= start; ++next)
            set (p, next->id, next->value);
        const auto n =
            juce::jmin (blockSize, total - start, next != changes.end() ? next->at - start : total);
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
        start += n;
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

// How far the strongest line between 50 Hz and 12 kHz rises above the median
// of the spectrum within 75 Hz of it, in dB: both channels' averaged spectra
// over seconds [from, to), in windows of 2^15 samples (1.5 Hz apart at 48 kHz).
inline double strongestLineDb (const Stereo& s, double rate, double from, double to)
{
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    std::vector<double> power (size / 2 + 1);
    const auto a = static_cast<size_t> (from * rate),
               b = juce::jmin (static_cast<size_t> (to * rate), s.left.size());
    for (const auto* x : {&s.left, &s.right})
        for (auto start = a; start + size <= b; start += size / 2)
        {
            for (int i = 0; i < size; ++i)
                frame[static_cast<size_t> (i)] =
                    (*x)[start + static_cast<size_t> (i)] *
                    static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += static_cast<double> (frame[k]) * frame[k];
        }

    const auto binHz = rate / size;
    const auto reach = static_cast<int> (75.0 / binHz);
    auto strongest = -300.0;
    std::vector<double> around;
    for (auto k = static_cast<int> (50.0 / binHz); k < static_cast<int> (12000.0 / binHz); ++k)
    {
        around.assign (power.begin() + (k - reach), power.begin() + (k + reach + 1));
        std::nth_element (around.begin(), around.begin() + reach, around.end());
        const auto median = around[static_cast<size_t> (reach)];
        strongest = juce::jmax (
            strongest, 10.0 * std::log10 ((power[static_cast<size_t> (k)] + 1.0e-300) / (median + 1.0e-300)));
    }
    return strongest;
}

// T30 of one octave band of a channel: the slope of Schroeder's backward
// integral between -5 and -35 dB, fitted by least squares, extrapolated to a
// fall of 60 dB, in seconds (0 if the band never falls that far).
inline double t30 (const std::vector<float>& x, double rate, double centre)
{
    juce::dsp::IIR::Filter<double> a, b;
    a.coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, centre, 1.41);
    b.coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, centre, 1.41);
    std::vector<double> energy (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto y = b.processSample (a.processSample (x[i]));
        energy[i] = y * y;
    }
    for (size_t i = energy.size() - 1; i-- > 0;)
        energy[i] += energy[i + 1];
    const auto total = energy[0];
    // Times from the -5 dB point, so the sums stay small.
    double n = 0.0, sumT = 0.0, sumDb = 0.0, sumTT = 0.0, sumTDb = 0.0;
    size_t first = 0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (energy[i] / total + 1.0e-300);
        if (db > -5.0)
            continue;
        if (db < -35.0)
        {
            const auto slope = (n * sumTDb - sumT * sumDb) / (n * sumTT - sumT * sumT); // dB per second
            return slope < 0.0 ? -60.0 / slope : 0.0;
        }
        if (n == 0.0)
            first = i;
        const auto t = static_cast<double> (i - first) / rate;
        n += 1.0;
        sumT += t;
        sumDb += db;
        sumTT += t * t;
        sumTDb += t * db;
    }
    return 0.0;
}
} // namespace Behaviour
