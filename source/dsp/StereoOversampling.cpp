#include "StereoOversampling.h"

#include "Simd.h"

#include <cstring>

namespace
{
__m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
}

// A cascade's arrays, as the stage keeps them between blocks.
struct CascadeArrays
{
    const float (*alpha)[4];
    float (*state)[4];
    const float* lanes;
};

template <typename Cascade> CascadeArrays arraysOf (Cascade& c) noexcept
{
    return {c.alpha, c.state, c.lastSlotLanes};
}

// Calls f with the slot count as a constant, so each cascade length gets its
// own unrolled loop.
template <typename F> void withSlots (int slots, F&& f)
{
    switch (slots)
    {
    case 1:
        f (std::integral_constant<size_t, 1>{});
        break;
    case 2:
        f (std::integral_constant<size_t, 2>{});
        break;
    case 3:
        f (std::integral_constant<size_t, 3>{});
        break;
    default:
        f (std::integral_constant<size_t, 4>{});
        break;
    }
}

// The same for two cascades at once.
template <typename F> void withSlots (int first, int second, F&& f)
{
    withSlots (first, [&] (auto a) { withSlots (second, [&] (auto b) { f (a, b); }); });
}

// One cascade direction of one stage, held in registers for a pass. Each
// all-pass as the framework writes it: out = a x + v, then v = x - a out.
template <size_t slots> struct Cascaded
{
    __m128 alpha[slots], state[slots], lanes;
    float (*stateOut)[4];

    explicit Cascaded (const CascadeArrays& arrays) noexcept : stateOut (arrays.state)
    {
        for (size_t s = 0; s < slots; ++s)
        {
            alpha[s] = _mm_load_ps (arrays.alpha[s]);
            state[s] = _mm_load_ps (arrays.state[s]);
        }
        lanes = _mm_load_ps (arrays.lanes);
    }

    void storeState() const noexcept
    {
        for (size_t s = 0; s < slots; ++s)
            _mm_store_ps (stateOut[s], state[s]);
    }

    __m128 run (__m128 x) noexcept
    {
        for (size_t s = 0; s < slots; ++s)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (alpha[s], x), state[s]);
            const auto next = _mm_sub_ps (x, _mm_mul_ps (alpha[s], out));
            if (s + 1 < slots)
            {
                state[s] = next;
                x = out;
            }
            else
            {
                state[s] = select (lanes, next, state[s]);
                x = select (lanes, out, x);
            }
        }
        return x;
    }
};

// Each stage's input sample as the vector its cascade takes: left in lanes 0
// and 1, right in lanes 2 and 3.
__m128 upInput (const float* inL, const float* inR, size_t i) noexcept
{
    return _mm_shuffle_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i), _MM_SHUFFLE (0, 0, 0, 0));
}

// An up stage's two output samples per input, left in lanes 0 and 1, right in 2 and 3.
void storeUp (float* outL, float* outR, size_t i, __m128 y) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (outL + 2 * i), y);
    _mm_storeh_pi (reinterpret_cast<__m64*> (outR + 2 * i), y);
}

// A down stage's input pair, left in lanes 0 and 1, right in 2 and 3.
__m128 downInput (const float* inL, const float* inR, size_t i) noexcept
{
    const auto pairL = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (inL + 2 * i));
    return _mm_loadh_pi (pairL, reinterpret_cast<const __m64*> (inR + 2 * i));
}

// (delayed + direct) / 2: the down stage's output in lanes 0 (left) and 2
// (right); `previous` becomes this sample's delayed-path output.
__m128 halve (__m128& previous, __m128 y) noexcept
{
    const auto sum = _mm_mul_ps (_mm_add_ps (previous, y), _mm_set1_ps (0.5f));
    previous = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 1, 1));
    return sum;
}

template <size_t slots>
void upsampleWith (const CascadeArrays& arrays, const float* inL, const float* inR, float* outL, float* outR,
                   size_t numSamples) noexcept
{
    Cascaded<slots> cascade (arrays);
    for (size_t i = 0; i < numSamples; ++i)
        storeUp (outL, outR, i, cascade.run (upInput (inL, inR, i)));
    cascade.storeState();
}

// Two stages in one pass: each sample of the first goes straight on into the
// second. Apart, each stage waits on its own cascade's chain of dependent
// steps; together the processor overlaps the two chains.
template <size_t firstSlots, size_t secondSlots>
void upsampleTwiceWith (const CascadeArrays& first, const CascadeArrays& second, const float* inL,
                        const float* inR, float* outL, float* outR, size_t numSamples) noexcept
{
    Cascaded<firstSlots> one (first);
    Cascaded<secondSlots> two (second);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto y = one.run (upInput (inL, inR, i));
        // The first stage's two samples per channel, each as the second stage's input.
        storeUp (outL, outR, 2 * i, two.run (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 0, 0))));
        storeUp (outL, outR, 2 * i + 1, two.run (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 1, 1))));
    }
    one.storeState();
    two.storeState();
}

template <size_t slots>
void downsampleWith (const CascadeArrays& arrays, float* delayed, const float* inL, const float* inR,
                     float* outL, float* outR, size_t numSamples) noexcept
{
    Cascaded<slots> cascade (arrays);
    auto previous = _mm_load_ps (delayed);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto sum = halve (previous, cascade.run (downInput (inL, inR, i)));
        _mm_store_ss (outL + i, sum);
        _mm_store_ss (outR + i, _mm_movehl_ps (sum, sum));
    }
    _mm_store_ps (delayed, previous);
    cascade.storeState();
}

// The last stage down and the one before it in one pass, as upsampleTwiceWith.
template <size_t highSlots, size_t lowSlots>
void downsampleTwiceWith (const CascadeArrays& high, float* highDelayed, const CascadeArrays& low,
                          float* lowDelayed, const float* inL, const float* inR, float* outL, float* outR,
                          size_t numSamples) noexcept
{
    Cascaded<highSlots> two (high);
    Cascaded<lowSlots> one (low);
    auto previousHigh = _mm_load_ps (highDelayed);
    auto previousLow = _mm_load_ps (lowDelayed);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto a = halve (previousHigh, two.run (downInput (inL, inR, 2 * i)));
        const auto b = halve (previousHigh, two.run (downInput (inL, inR, 2 * i + 1)));
        // The two middle-rate samples as the next stage's input pair: a0 b0 a2 b2.
        const auto sides = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const auto sum =
            halve (previousLow, one.run (_mm_shuffle_ps (sides, sides, _MM_SHUFFLE (3, 1, 2, 0))));
        _mm_store_ss (outL + i, sum);
        _mm_store_ss (outR + i, _mm_movehl_ps (sum, sum));
    }
    _mm_store_ps (highDelayed, previousHigh);
    _mm_store_ps (lowDelayed, previousLow);
    two.storeState();
    one.storeState();
}

} // namespace

void StereoOversampling::Cascade::design (float transitionWidth, float stopbandDb)
{
    // The framework's design, and its split: all-passes alternate between the
    // direct cascade and the delayed one, which starts with the delay itself.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        transitionWidth, stopbandDb);
    const auto direct = structure.directPath.size();
    const auto delayed = structure.delayedPath.size() - 1;
    jassert (direct <= maxSlots && (delayed == direct || delayed == direct - 1));
    slots = direct;
    for (int s = 0; s < direct; ++s)
    {
        const auto a = structure.directPath.getObjectPointer (s)->coefficients[0];
        const auto b = s < delayed ? structure.delayedPath.getObjectPointer (s + 1)->coefficients[0] : 0.0f;
        const float lanes[] = {a, b, a, b};
        std::copy (std::begin (lanes), std::end (lanes), alpha[s]);
    }
    constexpr auto all = ~0u;
    const auto delayedLanes = delayed == direct ? all : 0u;
    const unsigned int bits[] = {all, delayedLanes, all, delayedLanes};
    std::memcpy (lastSlotLanes, bits, sizeof (bits));
}

StereoOversampling::StereoOversampling (size_t order)
{
    stages.resize (order);
    for (size_t n = 0; n < order; ++n)
    {
        // The framework's maximum-quality settings: the first stage, nearest
        // the host rate, with the narrowest transition band.
        const auto first = n == 0 ? 0.5f : 1.0f;
        stages[n].up.design (0.10f * first, -90.0f + 10.0f * static_cast<float> (n));
        stages[n].down.design (0.12f * first, -75.0f + 10.0f * static_cast<float> (n));
    }
}

void StereoOversampling::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto length = static_cast<int> (maximumNumberOfSamplesBeforeOversampling);
    unchanged.setSize (2, length, false, false, true);
    for (auto& stage : stages)
    {
        length *= 2;
        stage.buffer.setSize (2, length, false, false, true);
    }
    reset();
}

void StereoOversampling::reset() noexcept
{
    unchanged.clear();
    for (auto& stage : stages)
    {
        stage.buffer.clear();
        for (auto* cascade : {&stage.up, &stage.down})
            for (auto& slot : cascade->state)
                std::fill (std::begin (slot), std::end (slot), 0.0f);
        std::fill (std::begin (stage.delayed), std::end (stage.delayed), 0.0f);
    }
}

juce::dsp::AudioBlock<float>
StereoOversampling::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    auto n = input.getNumSamples();
    if (stages.empty())
    {
        auto block = juce::dsp::AudioBlock<float> (unchanged).getSubBlock (0, n);
        block.copyFrom (input);
        return block;
    }

    const auto* inL = input.getChannelPointer (0);
    const auto* inR = input.getChannelPointer (1);
    if (stages.size() == 2)
    {
        // Four times over, as at 44.1 and 48 kHz.
        auto& first = stages.front();
        auto& second = stages.back();
        withSlots (first.up.slots, second.up.slots,
                   [&] (auto a, auto b)
                   {
                       upsampleTwiceWith<decltype (a)::value, decltype (b)::value> (
                           arraysOf (first.up), arraysOf (second.up), inL, inR,
                           second.buffer.getWritePointer (0), second.buffer.getWritePointer (1), n);
                   });
        return juce::dsp::AudioBlock<float> (second.buffer).getSubBlock (0, 4 * n);
    }

    for (auto& stage : stages)
    {
        auto* outL = stage.buffer.getWritePointer (0);
        auto* outR = stage.buffer.getWritePointer (1);
        upsample (stage.up, inL, inR, outL, outR, n);
        inL = outL;
        inR = outR;
        n *= 2;
    }
    return juce::dsp::AudioBlock<float> (stages.back().buffer).getSubBlock (0, n);
}

void StereoOversampling::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto n = output.getNumSamples();
    if (stages.empty())
    {
        output.copyFrom (juce::dsp::AudioBlock<float> (unchanged).getSubBlock (0, n));
        return;
    }

    if (stages.size() == 2)
    {
        auto& low = stages.front();
        auto& high = stages.back();
        withSlots (high.down.slots, low.down.slots,
                   [&] (auto a, auto b)
                   {
                       downsampleTwiceWith<decltype (a)::value, decltype (b)::value> (
                           arraysOf (high.down), high.delayed, arraysOf (low.down), low.delayed,
                           high.buffer.getReadPointer (0), high.buffer.getReadPointer (1),
                           output.getChannelPointer (0), output.getChannelPointer (1), n);
                   });
        return;
    }

    // Each stage halves the rate into the buffer of the stage before it.
    for (auto s = stages.size() - 1; s > 0; --s)
    {
        auto& into = stages[s - 1].buffer;
        downsample (stages[s], into.getWritePointer (0), into.getWritePointer (1), n << s);
    }
    downsample (stages.front(), output.getChannelPointer (0), output.getChannelPointer (1), n);
}

void StereoOversampling::upsample (Cascade& c, const float* inL, const float* inR, float* outL, float* outR,
                                   size_t numSamples) noexcept
{
    withSlots (c.slots, [&] (auto slots)
               { upsampleWith<decltype (slots)::value> (arraysOf (c), inL, inR, outL, outR, numSamples); });
}

void StereoOversampling::downsample (Stage& stage, float* outL, float* outR, size_t numSamples) noexcept
{
    auto& c = stage.down;
    withSlots (c.slots,
               [&] (auto slots)
               {
                   downsampleWith<decltype (slots)::value> (
                       arraysOf (c), stage.delayed, stage.buffer.getReadPointer (0),
                       stage.buffer.getReadPointer (1), outL, outR, numSamples);
               });
}
