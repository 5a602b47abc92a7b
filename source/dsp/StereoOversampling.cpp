#include "StereoOversampling.h"

#include <cstring>
#include <xmmintrin.h>

namespace
{
__m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
}

// Each all-pass as the framework writes it: out = a x + v, then v = x - a out.
template <size_t slots>
__m128 runCascade (const __m128 (&alpha)[slots], __m128 (&state)[slots], __m128 lastSlotLanes,
                   __m128 x) noexcept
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
            state[s] = select (lastSlotLanes, next, state[s]);
            x = select (lastSlotLanes, out, x);
        }
    }
    return x;
}

template <size_t slots>
void upsampleWith (const float (*alphaIn)[4], float (*stateIn)[4], const float* lanesIn, const float* inL,
                   const float* inR, float* outL, float* outR, size_t numSamples) noexcept
{
    __m128 alpha[slots], state[slots];
    for (size_t s = 0; s < slots; ++s)
    {
        alpha[s] = _mm_load_ps (alphaIn[s]);
        state[s] = _mm_load_ps (stateIn[s]);
    }
    const auto lanes = _mm_load_ps (lanesIn);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto x =
            _mm_shuffle_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i), _MM_SHUFFLE (0, 0, 0, 0));
        const auto y = runCascade<slots> (alpha, state, lanes, x);
        _mm_storel_pi (reinterpret_cast<__m64*> (outL + 2 * i), y);
        _mm_storeh_pi (reinterpret_cast<__m64*> (outR + 2 * i), y);
    }
    for (size_t s = 0; s < slots; ++s)
        _mm_store_ps (stateIn[s], state[s]);
}

template <size_t slots>
void downsampleWith (const float (*alphaIn)[4], float (*stateIn)[4], const float* lanesIn, float* delayed,
                     const float* inL, const float* inR, float* outL, float* outR, size_t numSamples) noexcept
{
    __m128 alpha[slots], state[slots];
    for (size_t s = 0; s < slots; ++s)
    {
        alpha[s] = _mm_load_ps (alphaIn[s]);
        state[s] = _mm_load_ps (stateIn[s]);
    }
    const auto lanes = _mm_load_ps (lanesIn);
    const auto half = _mm_set1_ps (0.5f);
    auto previous = _mm_load_ps (delayed);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto pairL = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (inL + 2 * i));
        const auto x = _mm_loadh_pi (pairL, reinterpret_cast<const __m64*> (inR + 2 * i));
        const auto y = runCascade<slots> (alpha, state, lanes, x);
        // (delayed + direct) / 2 in lanes 0 and 2.
        const auto sum = _mm_mul_ps (_mm_add_ps (previous, y), half);
        _mm_store_ss (outL + i, sum);
        _mm_store_ss (outR + i, _mm_movehl_ps (sum, sum));
        previous = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 1, 1));
    }
    _mm_store_ps (delayed, previous);
    for (size_t s = 0; s < slots; ++s)
        _mm_store_ps (stateIn[s], state[s]);
}

// The framework's guard against denormals in these filters, applied as it does
// after every block.
void snap (float (&state)[4][4]) noexcept
{
    for (auto& slot : state)
        for (auto& v : slot)
            juce::dsp::util::snapToZero (v);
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
    switch (c.slots)
    {
    case 1:
        upsampleWith<1> (c.alpha, c.state, c.lastSlotLanes, inL, inR, outL, outR, numSamples);
        break;
    case 2:
        upsampleWith<2> (c.alpha, c.state, c.lastSlotLanes, inL, inR, outL, outR, numSamples);
        break;
    case 3:
        upsampleWith<3> (c.alpha, c.state, c.lastSlotLanes, inL, inR, outL, outR, numSamples);
        break;
    default:
        upsampleWith<4> (c.alpha, c.state, c.lastSlotLanes, inL, inR, outL, outR, numSamples);
        break;
    }
    snap (c.state);
}

void StereoOversampling::downsample (Stage& stage, float* outL, float* outR, size_t numSamples) noexcept
{
    auto& c = stage.down;
    const auto* inL = stage.buffer.getReadPointer (0);
    const auto* inR = stage.buffer.getReadPointer (1);
    switch (c.slots)
    {
    case 1:
        downsampleWith<1> (c.alpha, c.state, c.lastSlotLanes, stage.delayed, inL, inR, outL, outR,
                           numSamples);
        break;
    case 2:
        downsampleWith<2> (c.alpha, c.state, c.lastSlotLanes, stage.delayed, inL, inR, outL, outR,
                           numSamples);
        break;
    case 3:
        downsampleWith<3> (c.alpha, c.state, c.lastSlotLanes, stage.delayed, inL, inR, outL, outR,
                           numSamples);
        break;
    default:
        downsampleWith<4> (c.alpha, c.state, c.lastSlotLanes, stage.delayed, inL, inR, outL, outR,
                           numSamples);
        break;
    }
    snap (c.state);
}
