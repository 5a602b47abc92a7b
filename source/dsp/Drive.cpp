/*
 * Turns the wet signal into a gained, optionally saturated and clamped one, in place on two
 * channels. Each block first moves the targets of three glides and clears non-finite input, then
 * takes a linear path, an oversampled tanh path, or the second followed by the first when a
 * fade-out ends inside the block. The linear path stores its input in a short history, which is
 * replayed through the oversampling filters before saturation returns. Preparation has to come
 * before processing, because it sizes the history, the ramps and the scratch buffer.
 */
#include "Drive.h"

#include "Finite.h"
#include "Simd.h"

namespace
{
// Host-rate samples the filters settle on before the saturation fades in: their
// start from silence would otherwise ring out as a burst at the top of the band.
constexpr size_t warmUpLength = 256;

// Oversampled rate the saturation needs at least: the harmonics that still fold
// back from there land 40 dB and more below the note.
constexpr double minimumOversampledRate = 176400.0;

// A NaN fails both comparisons and comes back unchanged, so the bound relies on the input having
// been cleared first; an infinity becomes plus or minus 4.
float limited (float y) noexcept
{
    return y < -Drive::limit ? -Drive::limit : (y > Drive::limit ? Drive::limit : y);
}

} // namespace

void Drive::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto sampleRate = spec.sampleRate;
    const auto maximumBlockSize = static_cast<int> (spec.maximumBlockSize);
    // Doubles the rate until it reaches the minimum, three times at most: 48 kHz passes 96 and
    // stops at 192 with order 2, 96 kHz stops at order 1, and 192 kHz stays at order 0.
    size_t order = 0;
    while (order < 3 && sampleRate * static_cast<double> (1 << order) < minimumOversampledRate)
        ++order;

    // At least 1, because warmUp advances by this length and would never finish with 0.
    chunkLength = juce::jmax (1, maximumBlockSize);
    oversampling = std::make_unique<StereoOversampling> (order);
    oversampling->initProcessing (static_cast<size_t> (chunkLength));
    shaped.setSize (2, chunkLength);
    for (auto* ramp : {&makeUpRamp, &inputRamp, &saturationRamp})
        ramp->assign (static_cast<size_t> (chunkLength), 0.0f);
    historyL.resize (warmUpLength);
    historyR.resize (warmUpLength);

    for (auto* glide : {&makeUp, &input, &saturation})
        glide->prepare (sampleRate);
    reset();
}

// Clears audio memory only; the glides keep their positions. The null check allows a call before
// preparation.
void Drive::reset() noexcept
{
    std::fill (historyL.begin(), historyL.end(), 0.0f);
    std::fill (historyR.begin(), historyR.end(), 0.0f);
    if (oversampling != nullptr)
        oversampling->reset();
}

void Drive::process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept
{
    auto* left = wet.getChannelPointer (0);
    auto* right = wet.getChannelPointer (1);
    const auto numSamples = static_cast<int> (wet.getNumSamples());
    const auto pressAmount = settings.press;
    const auto driveAmount = settings.drive;
    // Read before the targets move, since setting them may start the fade-in that this has to
    // detect.
    const auto wasLinear = !saturation.isGliding() && saturation.value() == 0.0f;
    makeUp.setTarget (makeUpGain (pressAmount, driveAmount), numSamples);
    input.setTarget (inputGain (driveAmount), numSamples);
    // Only a switch between 0 and 1: how hard the curve is driven comes from the input gain.
    saturation.setTarget (driveAmount > 0.001f ? 1.0f : 0.0f, numSamples);

    silenceNonFinite (left, numSamples);
    silenceNonFinite (right, numSamples);

    const auto linear = !saturation.isGliding() && saturation.value() == 0.0f;
    if (linear || oversampling == nullptr)
    {
        processLinear (left, right, numSamples);
        return;
    }

    // Only on the way in from the linear path. While saturation is already running, the filters
    // hold live state that a reset would break.
    if (wasLinear)
        warmUp();

    // The saturation stops the sample it has faded out, wherever the block
    // ends, so the filters' history it warms up on next is the same.
    const auto saturating =
        saturation.targetValue() == 0.0f ? juce::jmin (numSamples, saturation.samplesLeft()) : numSamples;
    // With 30 samples of a fade-out left in a block of 128, the first 30 are saturated and the
    // other 98 are linear. Without a fade-out the second call gets no samples.
    processSaturating (left, right, saturating);
    processLinear (left + saturating, right + saturating, numSamples - saturating);
}

void Drive::processLinear (float* left, float* right, int numSamples) noexcept
{
    // An empty stretch has to leave here, or the jump below would cut short an input gain glide
    // that is still running in the saturated path.
    if (numSamples == 0)
        return;
    // Must precede the loop, which overwrites the samples: the filters are later settled on input
    // without make-up gain, as the saturated path feeds them.
    remember (left, right, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto m = makeUp.next();
        left[i] = limited (left[i] * m);
        right[i] = limited (right[i] * m);
    }
    // The input gain is not heard on this path, so it goes straight to its target and the next
    // fade-in starts from there.
    input.jumpTo (input.targetValue());
}

void Drive::processSaturating (float* left, float* right, int numSamples) noexcept
{
    makeUp.fill (makeUpRamp.data(), numSamples);
    input.fill (inputRamp.data(), numSamples);
    saturation.fill (saturationRamp.data(), numSamples);

    float* channels[] = {left, right};
    const auto up = oversampling->processSamplesUp (
        juce::dsp::AudioBlock<const float> (channels, 2, static_cast<size_t> (numSamples)));
    const auto factor = static_cast<int> (up.getNumSamples()) / numSamples;
    // Equal ends count as a constant gain, so one call covers the channel. Otherwise each
    // host-rate sample has its own gain, held over its oversampled samples.
    const auto steady = inputRamp[0] == inputRamp[static_cast<size_t> (numSamples - 1)];
    for (size_t c = 0; c < 2; ++c)
    {
        auto* u = up.getChannelPointer (c);
        if (steady)
            saturate (u, numSamples * factor, inputRamp[0]);
        else
            for (int i = 0; i < numSamples; ++i)
                saturate (u + i * factor, factor, inputRamp[static_cast<size_t> (i)]);
    }
    // The result goes to a separate buffer because the fade below still needs the unsaturated
    // input.
    auto out = juce::dsp::AudioBlock<float> (shaped).getSubBlock (0, static_cast<size_t> (numSamples));
    oversampling->processSamplesDown (out);

    for (int c = 0; c < 2; ++c)
    {
        auto* x = channels[c];
        const auto* s = shaped.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto amount = saturationRamp[static_cast<size_t> (i)];
            // At full amount the shaped sample is taken directly, free of the rounding in the
            // blend. At 0.25, an input of 0.8 and a shaped 0.6 give 0.75.
            const auto y = amount == 1.0f ? s[i] : x[i] + amount * (s[i] - x[i]);
            // Make-up follows the blend, so the gain is the same as on the linear path when the
            // fade ends.
            x[i] = limited (y * makeUpRamp[static_cast<size_t> (i)]);
        }
    }
}

// Keeps the latest 256 input samples, oldest first. A block of 100 moves the last 156 to the front
// and appends its 100; a block of 512 replaces everything with its last 256.
void Drive::remember (const float* left, const float* right, int numSamples) noexcept
{
    const auto kept = std::min (warmUpLength, static_cast<size_t> (numSamples));
    for (auto [history, samples] : {std::pair{&historyL, left}, std::pair{&historyR, right}})
    {
        std::copy (history->begin() + static_cast<std::ptrdiff_t> (kept), history->end(), history->begin());
        std::copy (samples + numSamples - static_cast<int> (kept), samples + numSamples,
                   history->end() - static_cast<std::ptrdiff_t> (kept));
    }
}

// Runs the history through the same up, saturate and down steps as live audio and drops the
// output, leaving only settled filter state. With a chunk length of 100 the passes are 100, 100
// and 56 samples.
void Drive::warmUp() noexcept
{
    if (oversampling != nullptr)
        oversampling->reset();
    const auto k = input.value();
    for (size_t start = 0; start < warmUpLength; start += static_cast<size_t> (chunkLength))
    {
        const auto length = std::min (warmUpLength - start, static_cast<size_t> (chunkLength));
        const float* channels[] = {historyL.data() + start, historyR.data() + start};
        const auto up =
            oversampling->processSamplesUp (juce::dsp::AudioBlock<const float> (channels, 2, length));
        for (size_t c = 0; c < 2; ++c)
            saturate (up.getChannelPointer (c), static_cast<int> (up.getNumSamples()), k);
        auto discarded = juce::dsp::AudioBlock<float> (shaped).getSubBlock (0, length);
        oversampling->processSamplesDown (discarded);
    }
}

// Computes tanh(k * u) / k, which leaves quiet samples nearly unchanged and bounds loud ones by 1
// / k: with k = 4, 0.01 stays about 0.01 while 1 becomes about 0.25. k must not be zero.
void Drive::saturate (float* u, int numSamples, float k) noexcept
{
    const auto inverse = 1.0f / k;
    // tanhFit four at a time. Its clamp as maxps (-edge, x) and minps (edge, x),
    // which are its comparisons exactly (a NaN passes as before); written as
    // branches, the compiler folds the clamped ends into constants and keeps
    // the loop scalar.
    const auto edge = _mm_set1_ps (7.99881172180175781f), minusEdge = _mm_set1_ps (-7.99881172180175781f);
    const auto vk = _mm_set1_ps (k), vInverse = _mm_set1_ps (inverse);
    int j = 0;
    for (; j + 4 <= numSamples; j += 4)
    {
        auto x = _mm_mul_ps (vk, _mm_loadu_ps (u + j));
        // Both instructions return their second operand when either is NaN, so x has to stay
        // second.
        x = _mm_min_ps (edge, _mm_max_ps (minusEdge, x));
        const auto x2 = _mm_mul_ps (x, x);
        // Coefficients and order of operations mirror tanhFit, which handles the leftover samples
        // below; change both together or the curve will differ within a block.
        auto p = _mm_set1_ps (-2.76076847742355e-16f);
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (2.00018790482477e-13f));
        p = _mm_sub_ps (_mm_mul_ps (p, x2), _mm_set1_ps (8.60467152213735e-11f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (5.12229709037114e-08f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (1.48572235717979e-05f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (6.37261928875436e-04f));
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (4.89352455891786e-03f));
        auto q = _mm_set1_ps (1.19825839466702e-06f);
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (1.18534705686654e-04f));
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (2.26843463243900e-03f));
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (4.89352518554385e-03f));
        _mm_storeu_ps (u + j, _mm_mul_ps (_mm_div_ps (_mm_mul_ps (x, p), q), vInverse));
    }
    // Takes the last one to three samples, and whole calls when a gliding gain is applied to fewer
    // than four oversampled samples at a time.
    for (; j < numSamples; ++j)
        u[j] = tanhFit (k * u[j]) * inverse;
}
