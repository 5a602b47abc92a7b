#include "TailNetwork.h"

#include "Simd.h"

#include <algorithm>

namespace
{
// The framework's tunings, in samples at 44.1 kHz.
constexpr double tuningRate = 44100.0;
constexpr int combTunings[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allPassTunings[] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;
constexpr double smoothingSeconds = 0.01;

// The rate whose damping the settings name; elsewhere the combs' low-pass
// keeps the same corner in hertz.
constexpr double dampingRate = 48000.0;

void fill (juce::SmoothedValue<float>& value, float* out, int numSamples) noexcept
{
    if (!value.isSmoothing())
    {
        std::fill (out, out + numSamples, value.getTargetValue());
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        out[i] = value.getNextValue();
}

// Calls `f (piece, offset, length)` for the one or two contiguous pieces of a
// line that the `numSamples` positions from `position` on cover.
template <typename Function>
void forPieces (std::vector<float>& samples, int position, int numSamples, Function&& f) noexcept
{
    const auto first = std::min (numSamples, static_cast<int> (samples.size()) - position);
    f (samples.data() + position, 0, first);
    if (first < numSamples)
        f (samples.data(), first, numSamples - first);
}

// Stretches are never longer than a line, so one wrap is enough.
void advance (int& position, int numSamples, const std::vector<float>& samples) noexcept
{
    position += numSamples;
    if (position >= static_cast<int> (samples.size()))
        position -= static_cast<int> (samples.size());
}
} // namespace

TailNetwork::TailNetwork()
{
    setParameters (Parameters{});
    prepare ({44100.0, 0, 2});
}

void TailNetwork::prepare (const juce::dsp::ProcessSpec& spec)
{
    stretchLength = maxStretch;
    // Each line's length is the nearest whole number of samples to its time at
    // 44.1 kHz. Cut down instead, one comb at 48 kHz came out exactly 1500
    // samples, 32 Hz apart, whose harmonics the shimmer's grains (50 ms apart)
    // read in phase every 160 Hz: an octave of such a line is another one, so
    // the shimmer's loop sustained a lattice of them for seconds longer than
    // at any other rate, louder on that comb's side.
    auto size = [this, &spec] (Line& line, int tuning)
    {
        const auto length =
            std::max (1, static_cast<int> (std::lround (spec.sampleRate * tuning / tuningRate)));
        line.samples.assign (static_cast<size_t> (length), 0.0f);
        line.position = 0;
        stretchLength = std::min (stretchLength, length);
    };
    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < numCombs; ++j)
            size (combs[static_cast<size_t> (c * numCombs + j)], combTunings[j] + c * stereoSpread);
        for (int j = 0; j < numAllPasses; ++j)
            size (allPasses[static_cast<size_t> (c * numAllPasses + j)],
                  allPassTunings[j] + c * stereoSpread);
    }
    std::fill (std::begin (lastDamped), std::end (lastDamped), 0.0f);
    dampingExponent = static_cast<float> (dampingRate / spec.sampleRate);

    for (auto* value : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        value->reset (spec.sampleRate, smoothingSeconds);
}

void TailNetwork::reset() noexcept
{
    for (auto& line : combs)
        std::fill (line.samples.begin(), line.samples.end(), 0.0f);
    for (auto& line : allPasses)
        std::fill (line.samples.begin(), line.samples.end(), 0.0f);
    std::fill (std::begin (lastDamped), std::end (lastDamped), 0.0f);
}

void TailNetwork::setParameters (const Parameters& newParameters) noexcept
{
    const auto frozen = newParameters.freezeMode >= 0.5f;
    const auto wet = newParameters.wetLevel * wetScale;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));
    gain = frozen ? 0.0f : inputGain;
    parameters = newParameters;
    // The damping is the pole of each comb's one-pole low-pass: raised to the
    // power of the rates' ratio, the pole keeps its corner at every rate.
    damping.setTargetValue (frozen ? 0.0f : std::pow (newParameters.damping * 0.4f, dampingExponent));
    feedback.setTargetValue (frozen ? 1.0f : feedbackOf (newParameters.roomSize));
}

float TailNetwork::powerGain (const Parameters& p) noexcept
{
    const auto feedbackGain = feedbackOf (p.roomSize);
    const auto wet = p.wetLevel * wetScale;
    const auto wet1 = 0.5f * wet * (1.0f + p.width), wet2 = 0.5f * wet * (1.0f - p.width);
    constexpr auto input = 2.0f * inputGain;
    return input * input * static_cast<float> (numCombs) / (1.0f - feedbackGain * feedbackGain) *
           (wet1 * wet1 + wet2 * wet2);
}

double TailNetwork::decaySeconds (const Parameters& p, double decibels) noexcept
{
    constexpr auto longestComb =
        static_cast<double> (*std::max_element (std::begin (combTunings), std::end (combTunings)) +
                             stereoSpread) /
        tuningRate;
    const auto lossPerPass = -20.0 * std::log10 (static_cast<double> (feedbackOf (p.roomSize)));
    return decibels / lossPerPass * longestComb;
}

void TailNetwork::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (context.isBypassed)
        return;
    auto& block = context.getOutputBlock();
    const auto n = static_cast<int> (block.getNumSamples());
    if (block.getNumChannels() == 1)
        processMono (block.getChannelPointer (0), n);
    else if (block.getNumChannels() == 2)
        processStereo (block.getChannelPointer (0), block.getChannelPointer (1), n);
}

void TailNetwork::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto m = std::min (numSamples - done, stretchLength);
        auto* l = left + done;
        auto* r = right + done;
        for (int i = 0; i < m; ++i)
            combInput[i] = (l[i] + r[i]) * gain;

        runCombs (2, m);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < numAllPasses; ++j)
                runAllPass (allPasses[static_cast<size_t> (c * numAllPasses + j)], sums[c], m);

        fill (dryGain, dryGains, m);
        fill (wetGain1, wetGains1, m);
        fill (wetGain2, wetGains2, m);
        for (int i = 0; i < m; ++i)
        {
            const auto outL = sums[0][i], outR = sums[1][i];
            l[i] = outL * wetGains1[i] + outR * wetGains2[i] + l[i] * dryGains[i];
            r[i] = outR * wetGains1[i] + outL * wetGains2[i] + r[i] * dryGains[i];
        }
        done += m;
    }
}

void TailNetwork::processMono (float* samples, int numSamples) noexcept
{
    // The framework leaves the cross-channel gain where it was while mono.
    for (int done = 0; done < numSamples;)
    {
        const auto m = std::min (numSamples - done, stretchLength);
        auto* x = samples + done;
        for (int i = 0; i < m; ++i)
            combInput[i] = x[i] * gain;

        runCombs (1, m);
        for (int j = 0; j < numAllPasses; ++j)
            runAllPass (allPasses[static_cast<size_t> (j)], sums[0], m);

        fill (dryGain, dryGains, m);
        fill (wetGain1, wetGains1, m);
        for (int i = 0; i < m; ++i)
            x[i] = sums[0][i] * wetGains1[i] + x[i] * dryGains[i];
        done += m;
    }
}

void TailNetwork::runCombs (int channels, int numSamples) noexcept
{
    // A comb is worked on in its line, except when the stretch wraps around
    // the line's end: then on a copy, put back afterwards.
    const auto rows = channels * numCombs;
    for (int row = 0; row < rows; ++row)
    {
        auto& line = combs[static_cast<size_t> (row)];
        if (line.position + numSamples <= static_cast<int> (line.samples.size()))
        {
            combRows[row] = line.samples.data() + line.position;
            continue;
        }
        auto* stage = combStage[row];
        combRows[row] = stage;
        forPieces (line.samples, line.position, numSamples,
                   [stage] (const float* piece, int offset, int length)
                   {
                       for (int i = 0; i < length; ++i)
                           stage[offset + i] = piece[i];
                   });
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* sum = sums[c];
        std::fill (sum, sum + numSamples, 0.0f);
        for (int j = 0; j < numCombs; ++j)
        {
            const auto* output = combRows[c * numCombs + j];
            for (int i = 0; i < numSamples; ++i)
                sum[i] += output[i];
        }
    }

    fill (damping, dampings, numSamples);
    fill (feedback, feedbacks, numSamples);
    if (channels == 2)
        dampCombs<4> (numSamples);
    else
        dampCombs<2> (numSamples);

    for (int row = 0; row < rows; ++row)
    {
        auto& line = combs[static_cast<size_t> (row)];
        const auto* stage = combStage[row];
        if (combRows[row] == stage)
            forPieces (line.samples, line.position, numSamples,
                       [stage] (float* piece, int offset, int length)
                       {
                           for (int i = 0; i < length; ++i)
                               piece[i] = stage[offset + i];
                       });
        advance (line.position, numSamples, line.samples);
    }
}

template <size_t groups> void TailNetwork::dampCombs (int numSamples) noexcept
{
    // Four combs to a vector: each group's four combs are read four samples at
    // a time and transposed, so a vector holds one sample of four combs.
    __m128 held[groups];
    for (size_t g = 0; g < groups; ++g)
        held[g] = _mm_load_ps (lastDamped + 4 * g);

    const auto one = _mm_set1_ps (1.0f);
    const auto whole = numSamples & ~3;
    for (int i = 0; i < whole; i += 4)
    {
        __m128 s[groups][4];
        for (size_t g = 0; g < groups; ++g)
        {
            for (size_t k = 0; k < 4; ++k)
                s[g][k] = _mm_loadu_ps (combRows[4 * g + k] + i);
            _MM_TRANSPOSE4_PS (s[g][0], s[g][1], s[g][2], s[g][3]);
        }
        for (int k = 0; k < 4; ++k)
        {
            const auto damp = _mm_set1_ps (dampings[i + k]);
            const auto keep = _mm_sub_ps (one, damp);
            const auto input = _mm_set1_ps (combInput[i + k]);
            const auto fb = _mm_set1_ps (feedbacks[i + k]);
            for (size_t g = 0; g < groups; ++g)
            {
                held[g] = _mm_add_ps (_mm_mul_ps (s[g][k], keep), _mm_mul_ps (held[g], damp));
                s[g][k] = _mm_add_ps (input, _mm_mul_ps (held[g], fb));
            }
        }
        for (size_t g = 0; g < groups; ++g)
        {
            _MM_TRANSPOSE4_PS (s[g][0], s[g][1], s[g][2], s[g][3]);
            for (size_t k = 0; k < 4; ++k)
                _mm_storeu_ps (combRows[4 * g + k] + i, s[g][k]);
        }
    }

    for (size_t g = 0; g < groups; ++g)
        _mm_store_ps (lastDamped + 4 * g, held[g]);

    for (size_t row = 0; row < 4 * groups; ++row)
    {
        auto* stage = combRows[row];
        auto& last = lastDamped[row];
        for (int i = whole; i < numSamples; ++i)
        {
            last = stage[i] * (1.0f - dampings[i]) + last * dampings[i];
            stage[i] = combInput[i] + last * feedbacks[i];
        }
    }
}

void TailNetwork::runAllPass (Line& line, float* x, int numSamples) noexcept
{
    forPieces (line.samples, line.position, numSamples,
               [x] (float* piece, int offset, int length)
               {
                   auto* y = x + offset;
                   for (int i = 0; i < length; ++i)
                   {
                       const auto held = piece[i];
                       piece[i] = y[i] + held * 0.5f;
                       y[i] = held - y[i];
                   }
               });
    advance (line.position, numSamples, line.samples);
}
