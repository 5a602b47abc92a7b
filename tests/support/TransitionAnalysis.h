#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

// Spectral and level figures for rendered output, shared by the transitions
// table and the unit tests that hold its goals.
namespace Analysis
{
inline constexpr int fftOrder = 16;
inline constexpr int fftSize = 1 << fftOrder;

// Kaiser window with beta 20: side lobes near -190 dB, so components 90 dB and
// more below the sine still stand out of its skirt a few hertz away.
inline const std::vector<float>& window()
{
    static const std::vector<float> w = []
    {
        auto bessel = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 60; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        constexpr double beta = 20.0;
        std::vector<float> v (fftSize);
        for (int i = 0; i < fftSize; ++i)
        {
            const auto r = 2.0 * i / (fftSize - 1) - 1.0;
            v[static_cast<size_t> (i)] =
                static_cast<float> (bessel (beta * std::sqrt (1.0 - r * r)) / bessel (beta));
        }
        return v;
    }();
    return w;
}

// Magnitude spectrum (fftSize / 2 + 1 bins) of fftSize samples from `start`.
inline std::vector<float> spectrum (const std::vector<float>& x, int start)
{
    static juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    const auto& w = window();
    for (int i = 0; i < fftSize; ++i)
        data[static_cast<size_t> (i)] = x[static_cast<size_t> (start + i)] * w[static_cast<size_t> (i)];
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize (fftSize / 2 + 1);
    return data;
}

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-15));
}

struct Product
{
    double levelDb, frequency;
};

// The strongest component between 20 Hz and 20 kHz farther than 40 Hz from the
// sine's own peak (found near `frequency`), relative to that peak.
inline Product worstProduct (const std::vector<float>& x, int start, double frequency, double rate = 48000.0)
{
    const auto s = spectrum (x, start);
    const auto binHz = rate / fftSize;
    auto centre = static_cast<int> (std::round (frequency / binHz));
    for (int b = centre - 60; b <= centre + 60; ++b)
        if (s[static_cast<size_t> (b)] > s[static_cast<size_t> (centre)])
            centre = b;
    const auto peak = s[static_cast<size_t> (centre)];
    const auto guard = static_cast<int> (40.0 / binHz);

    Product worst{-400.0, 0.0};
    for (int b = static_cast<int> (20.0 / binHz); b <= static_cast<int> (20000.0 / binHz); ++b)
    {
        if (std::abs (b - centre) <= guard)
            continue;
        const auto db = toDb (s[static_cast<size_t> (b)] / peak);
        if (db > worst.levelDb)
            worst = {db, b * binHz};
    }
    return worst;
}

// The level near `watched` (the largest bin within 10 Hz) relative to the sine at `frequency`.
inline double levelAt (const std::vector<float>& x, int start, double watched, double frequency,
                       double rate = 48000.0)
{
    const auto s = spectrum (x, start);
    const auto binHz = rate / fftSize;
    auto largestNear = [&] (double f)
    {
        const auto c = static_cast<int> (std::round (f / binHz));
        float m = 0.0f;
        for (int b = c - 14; b <= c + 14; ++b)
            m = std::max (m, s[static_cast<size_t> (b)]);
        return m;
    };
    return toDb (largestNear (watched) / largestNear (frequency));
}

struct EventFigures
{
    double largestStepDb, stepFloorDb, totalChangeDb, burstDb, floorDb;
};

// Around a change at `event` in output driven by a sine whose period is a whole
// number of samples: the level over one period (so a steady sine reads flat)
// and the peak of everything above 12 kHz.
inline EventFigures eventFigures (const std::vector<float>& x, int event, double rate,
                                  double frequency = 1000.0)
{
    const auto period = static_cast<int> (rate / frequency);
    auto levelDb = [&] (int end)
    {
        double sum = 0.0;
        for (int i = end - period; i < end; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
        return 10.0 * std::log10 (std::max (sum / period, 1e-30));
    };

    auto largestStep = [&] (int from, int to)
    {
        double largest = 0.0;
        for (int i = from; i + period <= to; ++i)
            largest = std::max (largest, std::abs (levelDb (i + period) - levelDb (i)));
        return largest;
    };
    const auto to = std::min (static_cast<int> (x.size()) - 1, event + static_cast<int> (0.2 * rate));
    const auto settled = event - static_cast<int> (0.4 * rate);

    // Eighth-order high-pass (four Butterworth sections) at 12 kHz.
    std::vector<float> high (x);
    const double qs[] = {0.5098, 0.6013, 0.9000, 2.5629};
    for (auto q : qs)
    {
        juce::dsp::IIR::Filter<float> section (
            juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 12000.0f, static_cast<float> (q)));
        for (auto& v : high)
            v = section.processSample (v);
    }

    auto peak = [&] (int a, int b)
    {
        float m = 0.0f;
        for (int i = a; i < b; ++i)
            m = std::max (m, std::abs (high[static_cast<size_t> (i)]));
        return m;
    };
    double signal = 0.0;
    for (int i = event - static_cast<int> (rate / 2); i < event; ++i)
        signal = std::max (signal, static_cast<double> (std::abs (x[static_cast<size_t> (i)])));

    return {largestStep (event - period, to), largestStep (settled - static_cast<int> (0.2 * rate), settled),
            levelDb (to) - levelDb (event),
            toDb (peak (event - period, event + static_cast<int> (0.05 * rate)) / signal),
            toDb (peak (event - static_cast<int> (rate / 2), event - period) / signal)};
}
} // namespace Analysis
