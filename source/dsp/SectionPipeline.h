#pragma once

#include "SecondOrderFilter.h"

#include "Simd.h"

// Second-order sections in series, four to a vector. Run one after another,
// each sample waits for the whole chain of dependent multiply-adds; here each
// section works on a sample while the section after it works on the sample
// before, so one step advances all four lanes together and the chain costs
// one section's latency per sample instead of its length's. Every lane does
// SecondOrderFilter's operations in its order, so the output is the same bit
// for bit.
//
// `depth` sections make a chain: with 4, the vector holds one chain; with 2,
// two independent chains side by side. `groups` vectors advance in the same
// loop, independent of each other, so their steps overlap.
template <size_t depth, size_t groups> struct SectionPipeline
{
    static_assert (depth == 2 || depth == 4);
    static constexpr size_t chains = 4 / depth;
    static constexpr int lastLag = static_cast<int> (depth) - 1;

    // sections[g][k]: lane k of group g. in[g][c] / out[g][c]: the samples of
    // chain c; out may be in.
    static void run (SecondOrderFilter* const (&sections)[groups][4],
                     const float* const (&in)[groups][chains], float* const (&out)[groups][chains],
                     int numSamples) noexcept
    {
        __m128 c[groups][5], s1[groups], s2[groups], y[groups];
        for (size_t g = 0; g < groups; ++g)
        {
            alignas (16) float lanes[5][4];
            alignas (16) float first[4], second[4];
            for (size_t k = 0; k < 4; ++k)
            {
                const auto* raw = sections[g][k]->coefficients->getRawCoefficients();
                for (size_t j = 0; j < 5; ++j)
                    lanes[j][k] = raw[j];
                const auto state = sections[g][k]->state();
                first[k] = state[0];
                second[k] = state[1];
            }
            for (size_t j = 0; j < 5; ++j)
                c[g][j] = _mm_load_ps (lanes[j]);
            s1[g] = _mm_load_ps (first);
            s2[g] = _mm_load_ps (second);
            y[g] = _mm_setzero_ps();
        }

        // Lane k works on sample t - (k % depth) in step t: it is idle in the
        // first steps, before its first sample arrives, and in the last ones,
        // after its last sample has passed.
        const auto lag = depth == 4 ? _mm_setr_epi32 (0, 1, 2, 3) : _mm_setr_epi32 (0, 1, 0, 1);
        const auto steps = numSamples + lastLag;
        auto step = [&] (int t, bool partial) noexcept
        {
            auto active = _mm_castsi128_ps (_mm_set1_epi32 (-1));
            if (partial)
            {
                const auto sample = _mm_sub_epi32 (_mm_set1_epi32 (t), lag);
                const auto started = _mm_cmpgt_epi32 (sample, _mm_set1_epi32 (-1));
                const auto pending = _mm_cmplt_epi32 (sample, _mm_set1_epi32 (numSamples));
                active = _mm_castsi128_ps (_mm_and_si128 (started, pending));
            }
            for (size_t g = 0; g < groups; ++g)
            {
                __m128 x;
                if constexpr (depth == 4)
                {
                    const auto head = _mm_set_ss (t < numSamples ? in[g][0][t] : 0.0f);
                    x = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (y[g]), 4)), head);
                }
                else
                {
                    const auto heads = _mm_unpacklo_ps (_mm_set_ss (t < numSamples ? in[g][0][t] : 0.0f),
                                                        _mm_set_ss (t < numSamples ? in[g][1][t] : 0.0f));
                    x = _mm_unpacklo_ps (heads, _mm_shuffle_ps (y[g], y[g], _MM_SHUFFLE (2, 0, 2, 0)));
                }
                const auto out1 = _mm_add_ps (_mm_mul_ps (c[g][0], x), s1[g]);
                const auto next1 =
                    _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c[g][1], x), _mm_mul_ps (c[g][3], out1)), s2[g]);
                const auto next2 = _mm_sub_ps (_mm_mul_ps (c[g][2], x), _mm_mul_ps (c[g][4], out1));
                y[g] = out1;
                s1[g] = _mm_or_ps (_mm_and_ps (active, next1), _mm_andnot_ps (active, s1[g]));
                s2[g] = _mm_or_ps (_mm_and_ps (active, next2), _mm_andnot_ps (active, s2[g]));

                const auto done = t - lastLag;
                if (done < 0)
                    continue;
                if constexpr (depth == 4)
                {
                    out[g][0][done] = _mm_cvtss_f32 (_mm_shuffle_ps (out1, out1, _MM_SHUFFLE (3, 3, 3, 3)));
                }
                else
                {
                    out[g][0][done] = _mm_cvtss_f32 (_mm_shuffle_ps (out1, out1, _MM_SHUFFLE (1, 1, 1, 1)));
                    out[g][1][done] = _mm_cvtss_f32 (_mm_shuffle_ps (out1, out1, _MM_SHUFFLE (3, 3, 3, 3)));
                }
            }
        };

        int t = 0;
        for (; t < std::min (lastLag, steps); ++t)
            step (t, true);
        for (; t < numSamples; ++t)
            step (t, false);
        for (; t < steps; ++t)
            step (t, true);

        for (size_t g = 0; g < groups; ++g)
        {
            alignas (16) float first[4], second[4];
            _mm_store_ps (first, s1[g]);
            _mm_store_ps (second, s2[g]);
            for (size_t k = 0; k < 4; ++k)
                sections[g][k]->setState ({first[k], second[k]});
        }
    }
};
