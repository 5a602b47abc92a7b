#include "Shimmer.h"

#include "AlgorithmicTail.h"

#include "Finite.h"
#include "HannWindow.h"
#include "RingRead.h"
#include "SectionPipeline.h"

#include "Simd.h"

namespace
{
// One grain over a chunk: for every sample its phase, its weight and where in
// the ring it reads between two samples.
struct Grains
{
    static constexpr int capacity = 256;
    alignas (16) float phase[capacity];
    alignas (16) float extra[capacity]; // the grain's own delay beyond its window
    alignas (16) float weight[capacity];
    alignas (16) float fraction[capacity];
    alignas (16) int first[capacity];
    alignas (16) int second[capacity];

    // A grain reads (1 - phase) windows and its extra delay behind the write
    // position, wrapped into the ring; the count is a multiple of four.
    void locate (const float* positions, float window, int length, int count) noexcept
    {
        HannWindow::weigh (phase, weight, count);
        const auto one = _mm_set1_ps (1.0f), spread = _mm_set1_ps (window);
        for (int j = 0; j < count; j += 4)
        {
            // A grain reaches back a window, at the lowest rates more than the ring.
            const auto back = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, _mm_load_ps (phase + j)), spread),
                                          _mm_load_ps (extra + j));
            const RingTaps4 taps (length, _mm_sub_ps (_mm_load_ps (positions + j), back));
            _mm_store_si128 (reinterpret_cast<__m128i*> (first + j), taps.first);
            _mm_store_si128 (reinterpret_cast<__m128i*> (second + j), taps.second);
            _mm_store_ps (fraction + j, taps.fraction);
        }
    }

    float read (const std::vector<float>& ring, int j) const noexcept
    {
        const auto f = fraction[j];
        return weight[j] * (ring[static_cast<size_t> (first[j])] * (1.0f - f) +
                            ring[static_cast<size_t> (second[j])] * f);
    }
};
} // namespace

void Shimmer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    length = static_cast<int> (0.2 * sampleRate);
    ringL.resize (static_cast<size_t> (length));
    ringR.resize (static_cast<size_t> (length));
    const auto delay = static_cast<size_t> (juce::jmax (1, juce::roundToInt (loopSeconds * sampleRate)));
    feedbackL.resize (delay);
    feedbackR.resize (delay);
    amount.prepare (sampleRate);

    // Butterworth: Q of each section of an eighth-order low-pass.
    constexpr float sectionQ[] = {0.5098f, 0.6013f, 0.9000f, 2.5629f};
    const auto corner = static_cast<float> (0.22 * sampleRate);
    for (size_t s = 0; s < 4; ++s)
    {
        const auto design =
            juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, corner, sectionQ[s]);
        for (auto* sections : {&antiAliasL, &antiAliasR})
            (*sections)[s].coefficients = new juce::dsp::IIR::Coefficients<float> (*design);
    }
    for (auto* filter : {&loopCutL, &loopCutR})
        filter->design (loopCutHz, sampleRate);
    reset();
}

void Shimmer::reset() noexcept
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    std::fill (feedbackL.begin(), feedbackL.end(), 0.0f);
    std::fill (feedbackR.begin(), feedbackR.end(), 0.0f);
    writePos = 0;
    feedbackPos = 0;
    phaseA = 0.0;
    phaseB = 0.5;
    grainExtraA = grainExtraB = 0.0f;
    grainTiming.setSeed (grainSeed);
    toneL = 0.0f;
    toneR = 0.0f;
    loopCutL.reset();
    loopCutR.reset();
    for (auto* sections : {&antiAliasL, &antiAliasR})
        for (auto& section : *sections)
            section.reset();
}

void Shimmer::LoopCut::design (double cornerHz, double sampleRate) noexcept
{
    const auto w = std::tan (juce::MathConstants<double>::pi * cornerHz / sampleRate);
    constexpr auto q = juce::MathConstants<double>::sqrt2 / 2.0;
    const auto k = 1.0 / (1.0 + w / q + w * w);
    b0 = k;
    a1 = 2.0 * k * (w * w - 1.0);
    a2 = k * (1.0 - w / q + w * w);
    reset();
}

float Shimmer::antiAlias (AntiAlias& sections, float x) noexcept
{
    for (auto& section : sections)
        x = section.processSample (x);
    if (std::isfinite (x))
        return x;
    // A huge but finite input can overflow the sections; they start again from silence.
    for (auto& section : sections)
        section.reset();
    return 0.0f;
}

float Shimmer::passEnergy (float amount, float irPower, float tailPower, float tailLevel) noexcept
{
    // The IR sits at the convolution's level under the tail, which adds its
    // own power. A loud (not normalised) IR's spectrum peaks well above its
    // mean in an octave, and the loop finds the peaks: from a quarter of unity
    // gain up its power counts up to four times. Normalised ones stay far
    // below that.
    const auto injected = 0.85f * amount;
    const auto margin = juce::jlimit (1.0f, 4.0f, 4.0f * irPower);
    return injected * injected *
           (margin * AlgorithmicTail::convolutionLevel * AlgorithmicTail::convolutionLevel * irPower +
            tailLevel * tailLevel * tailPower);
}

float Shimmer::loopScale (float amount, float irPower, float tailPower, float tailLevel) noexcept
{
    const auto energy = passEnergy (amount, irPower, tailPower, tailLevel);
    if (!(energy > maximumPassEnergy))
        return std::isfinite (energy) ? 1.0f : 0.0f;
    return std::sqrt (maximumPassEnergy / energy);
}

void Shimmer::inject (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept
{
    const auto active = settings.amount > 0.001f && !settings.frozen;
    amount.setTarget (active ? settings.amount * settings.loopScale : 0.0f,
                      static_cast<int> (io.getNumSamples()));
    const auto wasRunning = runFor > 0;
    // The loop stops the sample its amount has faded out, wherever the block
    // ends, so it starts again from the same state at every block size.
    runFor = static_cast<int> (io.getNumSamples());
    if (!amount.isGliding() && amount.value() <= 0.0f)
        runFor = 0;
    else if (amount.targetValue() <= 0.0f)
        runFor = juce::jmin (runFor, amount.samplesLeft());
    if (runFor == 0)
        return;
    // What the loop held when it stopped is long out of date.
    if (!wasRunning)
        reset();

    const auto numSamples = runFor;

    auto* left = io.getChannelPointer (0);
    auto* right = io.getNumChannels() == 2 ? io.getChannelPointer (1) : nullptr;
    // capture() stores the feedback already bounded.
    auto at = static_cast<size_t> (feedbackPos);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = 0.85f * amount.next();
        if (right != nullptr)
        {
            left[i] += g * feedbackL[at];
            right[i] += g * feedbackR[at];
        }
        else
        {
            left[i] += g * (0.5f * (feedbackL[at] + feedbackR[at]));
        }
        if (++at == feedbackL.size())
            at = 0;
    }
}

void Shimmer::antiAliasChunk (const float* wetL, const float* wetR, float* xL, float* xR,
                              int numSamples) noexcept
{
    auto sanitise = [numSamples] (const float* wet, float* x)
    {
        for (int i = 0; i < numSamples; ++i)
            x[i] = finiteOrSilence (wet[i]);
    };
    sanitise (wetL, xL);
    sanitise (wetR, xR);

    std::array<float, 2> saved[2][4];
    for (size_t s = 0; s < 4; ++s)
    {
        saved[0][s] = antiAliasL[s].state();
        saved[1][s] = antiAliasR[s].state();
    }

    SecondOrderFilter* const sections[2][4] = {
        {&antiAliasL[0], &antiAliasL[1], &antiAliasL[2], &antiAliasL[3]},
        {&antiAliasR[0], &antiAliasR[1], &antiAliasR[2], &antiAliasR[3]}};
    const float* const in[2][1] = {{xL}, {xR}};
    float* const out[2][1] = {{xL}, {xR}};
    SectionPipeline<4, 2>::run (sections, in, out, numSamples);

    auto allFinite = [numSamples] (const float* x)
    {
        auto probe = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            probe += 0.0f * x[i]; // stays zero unless some value is infinite or NaN
        return probe == 0.0f;
    };
    if (allFinite (xL) && allFinite (xR))
        return;

    // Rare: the sections overflowed somewhere in the chunk, and they start again
    // from silence right there, so the chunk runs again one sample at a time.
    for (size_t s = 0; s < 4; ++s)
    {
        antiAliasL[s].setState (saved[0][s]);
        antiAliasR[s].setState (saved[1][s]);
    }
    for (int i = 0; i < numSamples; ++i)
    {
        xL[i] = antiAlias (antiAliasL, finiteOrSilence (wetL[i]));
        xR[i] = antiAlias (antiAliasR, finiteOrSilence (wetR[i]));
    }
}

void Shimmer::capture (juce::dsp::AudioBlock<const float> wet) noexcept
{
    if (runFor == 0 || length < 1)
        return;

    const auto* wetL = wet.getChannelPointer (0);
    const auto* wetR = wet.getChannelPointer (1);
    const auto numSamples = juce::jmin (runFor, static_cast<int> (wet.getNumSamples()));

    const auto window = static_cast<float> (juce::jmax (64, static_cast<int> (0.1 * sampleRate)));
    const auto tone =
        1.0f - std::exp (-juce::MathConstants<float>::twoPi * 3000.0f / static_cast<float> (sampleRate));
    const auto phaseStep = 1.0 / static_cast<double> (window);
    const auto spreadDelay = static_cast<float> (grainSpread * sampleRate);

    // The state carried from sample to sample lives in locals, so the compiler
    // does not store it back after every write into the rings. Per chunk, one
    // pass advances the phases and the write position, one works out the
    // grains' weights and where they read four samples at a time, one writes
    // and reads the rings, and the tone filters' recurrence runs last.
    constexpr int chunk = Grains::capacity;
    float antiAliasedL[chunk], antiAliasedR[chunk], yL[chunk], yR[chunk];
    Grains grainA, grainB;
    alignas (16) float positions[chunk];
    auto position = writePos;
    auto a = phaseA, b = phaseB;
    auto extraA = grainExtraA, extraB = grainExtraB;
    auto heldL = toneL, heldR = toneR;
    auto stored = static_cast<size_t> (feedbackPos);
    for (int start = 0; start < numSamples;)
    {
        const auto m = juce::jmin (chunk, numSamples - start);
        antiAliasChunk (wetL + start, wetR + start, antiAliasedL, antiAliasedR, m);

        const auto first = position;
        for (int j = 0; j < m; ++j)
        {
            grainA.phase[j] = static_cast<float> (a);
            grainB.phase[j] = static_cast<float> (b);
            grainA.extra[j] = extraA;
            grainB.extra[j] = extraB;
            positions[j] = static_cast<float> (position);
            // A grain takes its new delay where its weight is zero.
            a += phaseStep;
            if (a >= 1.0)
            {
                a -= 1.0;
                extraA = spreadDelay * grainTiming.nextFloat();
            }
            b += phaseStep;
            if (b >= 1.0)
            {
                b -= 1.0;
                extraB = spreadDelay * grainTiming.nextFloat();
            }
            if (++position == length)
                position = 0;
        }
        const auto padded = (m + 3) & ~3;
        for (int j = m; j < padded; ++j)
            grainA.phase[j] = grainB.phase[j] = grainA.extra[j] = grainB.extra[j] = positions[j] = 0.0f;
        grainA.locate (positions, window, length, padded);
        grainB.locate (positions, window, length, padded);

        auto at = first;
        for (int j = 0; j < m; ++j)
        {
            ringL[static_cast<size_t> (at)] = antiAliasedL[j];
            ringR[static_cast<size_t> (at)] = antiAliasedR[j];
            if (++at == length)
                at = 0;
            yL[j] = grainA.read (ringL, j) + grainB.read (ringL, j);
            yR[j] = grainA.read (ringR, j) + grainB.read (ringR, j);
        }

        for (int j = 0; j < m; ++j)
        {
            heldL += tone * (yL[j] - heldL);
            heldR += tone * (yR[j] - heldR);
            const auto cutL = static_cast<float> (loopCutL.process (heldL));
            const auto cutR = static_cast<float> (loopCutR.process (heldR));
            feedbackL[stored] = bounded (cutL);
            feedbackR[stored] = bounded (cutR);
            if (++stored == feedbackL.size())
                stored = 0;
            if (!std::isfinite (heldL))
                heldL = 0.0f;
            if (!std::isfinite (heldR))
                heldR = 0.0f;
            if (!std::isfinite (cutL))
                loopCutL.reset();
            if (!std::isfinite (cutR))
                loopCutR.reset();
        }
        start += m;
    }
    writePos = position;
    feedbackPos = static_cast<int> (stored);
    phaseA = a;
    phaseB = b;
    grainExtraA = extraA;
    grainExtraB = extraB;
    toneL = heldL;
    toneR = heldR;
}
