#include "ConvolutionEngine.h"

#include "Simd.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace
{
constexpr int largestPartition = 16384;
constexpr int growth = 8;

// FFTW's planner keeps global state; plans are made and destroyed by several
// instances on several host threads. Other plug-ins in the same host process
// may plan with the same library, which only FFTW's own planner lock covers.
std::mutex& plannerMutex()
{
    static const bool plannerLocked = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    juce::ignoreUnused (plannerLocked);
    static std::mutex mutex;
    return mutex;
}

// acc += x * h for spectra held as separate real and imaginary arrays. Most of
// the convolution's arithmetic; on machines with AVX2 a copy twice as wide runs,
// with the same operations per bin, so the same result.
VORLO_ALSO_FOR_AVX2 void multiplyAdd (float* __restrict accRe, float* __restrict accIm,
                                      const float* __restrict xRe, const float* __restrict xIm,
                                      const float* __restrict hRe, const float* __restrict hIm,
                                      int bins) noexcept
{
    for (int i = 0; i < bins; ++i)
    {
        accRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        accIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}

// A second-order section in double, for measuring an IR's spectrum.
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Peak gain one at `centre`.
    static Section bandPass (double rate, double centre, double q) noexcept
    {
        const auto w = juce::MathConstants<double>::twoPi * centre / rate;
        const auto alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0};
    }
};

// Energy of `x` after the sections in series.
double filteredEnergy (const float* x, int n, std::vector<Section> sections) noexcept
{
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double y = x[i];
        for (auto& s : sections)
            y = s.process (y);
        energy += y * y;
    }
    return energy;
}

// Highest mean power of the IR's spectrum in the octaves from 125 Hz to
// 2 kHz, where the shimmer's loop runs (a one-octave band-pass's noise
// bandwidth is pi / 2 x its centre / its Q).
double loudestOctave (const float* x, int n, double rate)
{
    constexpr double q = 1.4142135623730951;
    double loudest = 0.0;
    for (const auto centre : {125.0, 250.0, 500.0, 1000.0, 2000.0})
    {
        const auto bandwidth = juce::MathConstants<double>::halfPi * centre / q;
        const auto energy = filteredEnergy (x, n, {Section::bandPass (rate, centre, q)});
        loudest = juce::jmax (loudest, energy * (rate / 2.0) / bandwidth);
    }
    return loudest;
}

// One output sample of the head: the newest `directTaps` inputs against the
// IR's first taps, always summed in the same order.
float headSample (const float* reversed, const float* line) noexcept
{
    static_assert (ConvolutionEngine::directTaps % 16 == 0);
    auto a = _mm_setzero_ps(), b = _mm_setzero_ps(), c = _mm_setzero_ps(), d = _mm_setzero_ps();
    for (int k = 0; k < ConvolutionEngine::directTaps; k += 16)
    {
        a = _mm_add_ps (a, _mm_mul_ps (_mm_load_ps (reversed + k), _mm_loadu_ps (line + k)));
        b = _mm_add_ps (b, _mm_mul_ps (_mm_load_ps (reversed + k + 4), _mm_loadu_ps (line + k + 4)));
        c = _mm_add_ps (c, _mm_mul_ps (_mm_load_ps (reversed + k + 8), _mm_loadu_ps (line + k + 8)));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_load_ps (reversed + k + 12), _mm_loadu_ps (line + k + 12)));
    }
    auto sum = _mm_add_ps (_mm_add_ps (a, b), _mm_add_ps (c, d));
    sum = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
    sum = _mm_add_ss (sum, _mm_shuffle_ps (sum, sum, 1));
    return _mm_cvtss_f32 (sum);
}

template <typename T> struct FftwFree
{
    void operator() (T* p) const noexcept { fftwf_free (p); }
};

template <typename T> using FftwArray = std::unique_ptr<T[], FftwFree<T>>;

FftwArray<float> allocReal (int n)
{
    auto* p = fftwf_alloc_real (static_cast<size_t> (n));
    std::fill (p, p + n, 0.0f);
    return FftwArray<float> (p);
}

FftwArray<fftwf_complex> allocComplex (int n)
{
    auto* p = fftwf_alloc_complex (static_cast<size_t> (n));
    std::fill (reinterpret_cast<float*> (p), reinterpret_cast<float*> (p) + 2 * n, 0.0f);
    return FftwArray<fftwf_complex> (p);
}
} // namespace

// One size of partition: the IR from `start` to `end` cut into partitions
// of `size` samples, with the input history and transforms that go with them.
// A level only ever transforms whole frames of input, `size` samples that start
// on a multiple of `size`, so its arithmetic is the same however the calls that
// bring the input are cut.
struct ConvolutionEngine::Level
{
    static constexpr int maxChannels = 2;

    // `lead` is how many frames the level's first partition starts into the
    // IR (`start` = lead x `size`): with a lead of one, a frame's result
    // is computed at once when the frame before it is complete; with two, it is
    // spread over the callbacks of the frame before.
    Level (const juce::AudioBuffer<float>& ir, int sizeIn, int start, int end, float scale)
        : size (sizeIn), bins (sizeIn + 1), partitions ((end - start + sizeIn - 1) / sizeIn),
          lead (start >= 2 * sizeIn ? 2 : 1)
    {
        jassert (start == lead * size);
        {
            const std::lock_guard<std::mutex> lock (plannerMutex());
            for (auto& c : channel)
            {
                c.timeIn = allocReal (2 * size);
                c.timeOut = allocReal (2 * size);
                c.spectrum = allocComplex (bins);
            }
            forward = fftwf_plan_dft_r2c_1d (2 * size, channel[0].timeIn.get(), channel[0].spectrum.get(),
                                             FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d (2 * size, channel[0].spectrum.get(), channel[0].timeOut.get(),
                                             FFTW_ESTIMATE);
        }

        const auto spectrumSize = static_cast<size_t> (partitions * bins);
        // The transforms are unscaled: a forward and inverse pass multiplies by 2 * size.
        const auto spectrumGain = scale / static_cast<float> (2 * size);

        for (int ch = 0; ch < maxChannels; ++ch)
        {
            auto& c = channel[static_cast<size_t> (ch)];
            c.irRe.resize (spectrumSize);
            c.irIm.resize (spectrumSize);
            c.historyRe.assign (spectrumSize, 0.0f);
            c.historyIm.assign (spectrumSize, 0.0f);
            c.accRe.assign (static_cast<size_t> (bins), 0.0f);
            c.accIm.assign (static_cast<size_t> (bins), 0.0f);
            c.segment.assign (static_cast<size_t> (size), 0.0f);
            c.carry.assign (static_cast<size_t> (size), 0.0f);
            c.frameOut.assign (static_cast<size_t> (size), 0.0f);

            const auto* source = ir.getReadPointer (juce::jmin (ch, ir.getNumChannels() - 1));
            for (int p = 0; p < partitions; ++p)
            {
                const auto from = start + p * size;
                const auto count = juce::jmin (size, end - from);
                auto* in = c.timeIn.get();
                std::fill (in, in + 2 * size, 0.0f);
                std::copy (source + from, source + from + count, in);
                fftwf_execute_dft_r2c (forward, in, c.spectrum.get());
                const auto offset = static_cast<size_t> (p * bins);
                for (size_t k = 0; k < static_cast<size_t> (bins); ++k)
                {
                    c.irRe[offset + k] = c.spectrum[k][0] * spectrumGain;
                    c.irIm[offset + k] = c.spectrum[k][1] * spectrumGain;
                }
            }
            std::fill (c.timeIn.get(), c.timeIn.get() + 2 * size, 0.0f);
        }

        reset();
    }

    ~Level()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        for (auto& c : channel)
        {
            c.timeIn.reset();
            c.timeOut.reset();
            c.spectrum.reset();
        }
    }

    void reset() noexcept
    {
        for (auto& c : channel)
        {
            std::fill (c.historyRe.begin(), c.historyRe.end(), 0.0f);
            std::fill (c.historyIm.begin(), c.historyIm.end(), 0.0f);
            std::fill (c.segment.begin(), c.segment.end(), 0.0f);
            std::fill (c.carry.begin(), c.carry.end(), 0.0f);
            std::fill (c.frameOut.begin(), c.frameOut.end(), 0.0f);
            std::fill (c.timeIn.get(), c.timeIn.get() + 2 * size, 0.0f);
            std::fill (c.timeOut.get(), c.timeOut.get() + 2 * size, 0.0f);
        }
        position = 0;
        newest = 0;
        unitsDone = totalUnits();
    }

    // A frame's work: one forward transform, one multiply-add per partition, one
    // inverse transform.
    int totalUnits() const noexcept { return partitions + 2; }

    float* historySlot (std::vector<float>& history, int age) noexcept
    {
        const auto slot = (newest - age + partitions) % partitions;
        return history.data() + static_cast<size_t> (slot * bins);
    }

    const float* irPartition (const std::vector<float>& ir, int p) const noexcept
    {
        return ir.data() + static_cast<size_t> (p * bins);
    }

    void doUnit (int unit) noexcept
    {
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            auto& c = channel[static_cast<size_t> (ch)];
            if (unit == 0)
            {
                fftwf_execute_dft_r2c (forward, c.timeIn.get(), c.spectrum.get());
                auto* re = historySlot (c.historyRe, 0);
                auto* im = historySlot (c.historyIm, 0);
                for (size_t k = 0; k < static_cast<size_t> (bins); ++k)
                {
                    re[k] = c.spectrum[k][0];
                    im[k] = c.spectrum[k][1];
                }
                std::fill (c.accRe.begin(), c.accRe.end(), 0.0f);
                std::fill (c.accIm.begin(), c.accIm.end(), 0.0f);
            }
            else if (unit <= partitions)
            {
                const auto p = unit - 1;
                multiplyAdd (c.accRe.data(), c.accIm.data(), historySlot (c.historyRe, p),
                             historySlot (c.historyIm, p), irPartition (c.irRe, p), irPartition (c.irIm, p),
                             bins);
            }
            else
            {
                for (size_t k = 0; k < static_cast<size_t> (bins); ++k)
                {
                    c.spectrum[k][0] = c.accRe[k];
                    c.spectrum[k][1] = c.accIm[k];
                }
                fftwf_execute_dft_c2r (inverse, c.spectrum.get(), c.timeOut.get());
            }
        }
    }

    void workUpTo (int target) noexcept
    {
        while (unitsDone < target)
            doUnit (unitsDone++);
    }

    // The finished result becomes the coming frame's output.
    void takeResult() noexcept
    {
        for (auto& c : channel)
        {
            const auto* y = c.timeOut.get();
            for (int i = 0; i < size; ++i)
                c.frameOut[static_cast<size_t> (i)] = y[i] + c.carry[static_cast<size_t> (i)];
            std::copy (y + size, y + 2 * size, c.carry.begin());
        }
    }

    // The frame just completed starts the work on its share of the output.
    void startWork() noexcept
    {
        for (auto& c : channel)
            std::copy (c.segment.begin(), c.segment.end(), c.timeIn.get());
        newest = (newest + 1) % partitions;
        unitsDone = 0;
    }

    // Adds this level's share to `io`; the chunk ends at or before the frame's end.
    void process (float* const* io, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* out = channel[static_cast<size_t> (ch)].frameOut.data() + position;
            for (int i = 0; i < numSamples; ++i)
                io[ch][i] += out[i];
        }

        position += numSamples;
        const auto total = static_cast<long long> (totalUnits());
        if (lead == 2)
            workUpTo (static_cast<int> ((total * position + size - 1) / size));
        if (position < size)
            return;

        position = 0;
        if (lead == 2)
        {
            takeResult();
            startWork();
        }
        else
        {
            startWork();
            workUpTo (totalUnits());
            takeResult();
        }
    }

    void collectInput (const float* const* io, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::copy (io[ch], io[ch] + numSamples,
                       channel[static_cast<size_t> (ch)].segment.data() + position);
        }
        for (int ch = numChannels; ch < maxChannels; ++ch)
            std::fill_n (channel[static_cast<size_t> (ch)].segment.data() + position, numSamples, 0.0f);
    }

    struct Channel
    {
        std::vector<float> irRe, irIm;           // partitions * bins
        std::vector<float> historyRe, historyIm; // input spectra, a ring of `partitions`
        std::vector<float> accRe, accIm;         // the result being summed
        std::vector<float> segment;              // input of the current frame
        std::vector<float> carry;                // second half of the previous result
        std::vector<float> frameOut;             // this frame's output
        FftwArray<float> timeIn, timeOut;
        FftwArray<fftwf_complex> spectrum;
    };

    const int size, bins, partitions, lead;
    std::array<Channel, maxChannels> channel;
    fftwf_plan forward = nullptr, inverse = nullptr;
    int position = 0, newest = 0, unitsDone = 0;
};

//==============================================================================
float ConvolutionEngine::normalisingGain (const juce::AudioBuffer<float>& ir)
{
    double loudest = 0.0;
    for (int ch = 0; ch < juce::jmin (2, ir.getNumChannels()); ++ch)
    {
        const auto* x = ir.getReadPointer (ch);
        double energy = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            energy += static_cast<double> (x[i]) * x[i];
        loudest = juce::jmax (loudest, energy);
    }
    // A silent or nearly silent IR keeps its level: raising an IR
    // whose energy is below this floor to full loudness would turn its noise
    // floor into an 80 dB boost.
    constexpr double energyFloor = 1.0e-8;
    return loudest >= energyFloor && std::isfinite (loudest)
               ? static_cast<float> (0.125 / std::sqrt (loudest))
               : 1.0f;
}

ConvolutionEngine::ConvolutionEngine (const juce::AudioBuffer<float>& ir, float gainIn, double sampleRate)
    : gain (gainIn)
{
    juce::AudioBuffer<float> unitImpulse (1, 1);
    unitImpulse.setSample (0, 0, 1.0f);
    const auto& source = ir.getNumSamples() > 0 && ir.getNumChannels() > 0 ? ir : unitImpulse;
    const auto length = source.getNumSamples();
    irLength = length;

    const auto numChannels = juce::jmin (2, source.getNumChannels());
    double octave = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        octave = juce::jmax (octave, loudestOctave (source.getReadPointer (ch), length, sampleRate));
    octavePower = static_cast<float> (octave * gain * gain);

    for (size_t ch = 0; ch < Level::maxChannels; ++ch)
    {
        const auto* h =
            source.getReadPointer (juce::jmin (static_cast<int> (ch), source.getNumChannels() - 1));
        for (int i = 0; i < juce::jmin (directTaps, length); ++i)
            head.reversed[ch][static_cast<size_t> (directTaps - 1 - i)] = h[i] * gain;
    }

    // The partition sizes do not depend on the host's blocks either, so neither
    // does a single bit of the output.
    auto size = directTaps;
    auto start = directTaps;
    while (start < length)
    {
        const auto canGrow = size < largestPartition;
        const auto nextSize = juce::jmin (size * growth, largestPartition);
        // A level of partition size L may only start 2L into the IR (L if
        // it is the first), so the level before it reaches that far.
        const auto end = canGrow ? juce::jmin (length, 2 * nextSize) : length;
        levels.push_back (std::make_unique<Level> (source, size, start, end, gain));
        start = end;
        size = nextSize;
    }
}

ConvolutionEngine::~ConvolutionEngine() = default;

void ConvolutionEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jlimit (0, Level::maxChannels, numChannels);
    if (numChannels == 0)
        return;

    for (int done = 0; done < numSamples;)
    {
        // Chunks end on the head's boundaries, which are also every level's
        // frame boundaries.
        const auto count = juce::jmin (numSamples - done, directTaps - head.position);
        processChunk (channels, numChannels, done, count);
        done += count;
    }
}

void ConvolutionEngine::processChunk (float* const* channels, int numChannels, int offset,
                                      int numSamples) noexcept
{
    float* io[Level::maxChannels] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        io[ch] = channels[ch] + offset;

    for (auto& level : levels)
        level->collectInput (io, numChannels, numSamples);

    const auto position = static_cast<size_t> (head.position);
    for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
    {
        // The line holds the previous frame and then this one; sample i of the
        // chunk is at directTaps + position + i, its oldest tap directTaps - 1 before.
        auto* line = head.line[ch].data();
        std::copy (io[ch], io[ch] + numSamples, line + directTaps + position);
        for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
            io[ch][i] = headSample (head.reversed[ch].data(), line + position + i + 1);
    }

    head.position += numSamples;
    if (head.position == directTaps)
    {
        head.position = 0;
        for (auto& line : head.line)
            std::copy (line.begin() + directTaps, line.end(), line.begin());
    }

    for (auto& level : levels)
        level->process (io, numChannels, numSamples);
}
