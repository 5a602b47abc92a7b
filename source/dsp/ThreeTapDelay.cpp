#include "ThreeTapDelay.h"

#include "RingRead.h"

#include "Simd.h"

void ThreeTapDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    rate = static_cast<float> (spec.sampleRate);
    length = static_cast<int> (0.7 * spec.sampleRate);
    ringL.resize (static_cast<std::size_t> (length));
    ringR.resize (static_cast<std::size_t> (length));
    amount.prepare (spec.sampleRate);
    reset();
}

void ThreeTapDelay::reset() noexcept
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    writePos = 0;
}

void ThreeTapDelay::process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept
{
    auto numSamples = static_cast<int> (wet.getNumSamples());
    amount.setTarget (settings.amount > 0.001f ? settings.amount : 0.0f, numSamples);
    if ((!amount.isGliding() && amount.value() <= 0.0f) || length < 1 || numSamples <= 0)
        return;
    // Off from the sample the amount has faded out, wherever the block ends.
    if (amount.targetValue() <= 0.0f)
        numSamples = juce::jmin (numSamples, amount.samplesLeft());

    auto* left = wet.getChannelPointer (0);
    auto* right = wet.getChannelPointer (1);
    const float taps[] = {rate * 0.15f, rate * 0.30f, rate * 0.55f};

    // Every tap reaches further back than a chunk is long, so a chunk is written
    // into the rings before any of it is read: each read still finds what it
    // found when every sample was written just before its own reads.
    const auto longest = juce::jmax (1, length - static_cast<int> (taps[2]) - 2);
    float amounts[chunkLength];
    for (int start = 0; start < numSamples;)
    {
        const auto m = juce::jmin (chunkLength, numSamples - start, longest);
        auto* l = left + start;
        auto* r = right + start;
        const auto first = writePos;
        for (int i = 0; i < m; ++i)
        {
            ringL[static_cast<size_t> (writePos)] = l[i];
            ringR[static_cast<size_t> (writePos)] = r[i];
            if (++writePos == length)
                writePos = 0;
        }
        amount.fill (amounts, m);
        echo (l, r, amounts, first, m, taps);
        start += m;
    }
}

void ThreeTapDelay::echo (float* left, float* right, const float* amounts, int position, int numSamples,
                          const float (&taps)[3]) const noexcept
{
    // The taps' weights as the scalar expressions below group them.
    constexpr float weightsL[] = {0.5f, 0.35f * 0.3f, 0.22f};
    constexpr float weightsR[] = {0.5f * 0.3f, 0.35f, 0.22f * 0.3f};

    // Four samples at a time: positions, wraps and fractions in vectors
    // (RingTaps4); the ring reads stay scalar where they are not neighbours.
    int i = 0;
    const auto one = _mm_set1_ps (1.0f);
    for (; i + 4 <= numSamples; i += 4)
    {
        alignas (16) int now[4];
        for (auto& p : now)
        {
            p = position;
            if (++position == length)
                position = 0;
        }
        const auto nowF = _mm_cvtepi32_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (now)));
        __m128 sumL = _mm_setzero_ps(), sumR = _mm_setzero_ps();
        for (size_t t = 0; t < 3; ++t)
        {
            const RingTaps4 tap (length, _mm_sub_ps (nowF, _mm_set1_ps (taps[t])));
            const auto i0 = tap.first, i1 = tap.second;
            const auto fraction = tap.fraction;
            alignas (16) int a[4], b[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (a), i0);
            _mm_store_si128 (reinterpret_cast<__m128i*> (b), i1);
            // Away from the ring's end a tap's four reads are neighbours, and one
            // load takes them; rounding can repeat or skip an index, so every
            // lane is checked.
            const auto steps = _mm_setr_epi32 (0, 1, 2, 3);
            auto inARow = [&steps] (__m128i index, int firstIndex)
            {
                const auto expected = _mm_add_epi32 (_mm_set1_epi32 (firstIndex), steps);
                return _mm_movemask_epi8 (_mm_cmpeq_epi32 (index, expected)) == 0xffff;
            };
            const auto neighbours = inARow (i0, a[0]) && inARow (i1, b[0]);
            auto gather = [neighbours] (const std::vector<float>& ring, const int (&index)[4])
            {
                if (neighbours)
                    return _mm_loadu_ps (ring.data() + index[0]);
                return _mm_setr_ps (
                    ring[static_cast<size_t> (index[0])], ring[static_cast<size_t> (index[1])],
                    ring[static_cast<size_t> (index[2])], ring[static_cast<size_t> (index[3])]);
            };
            const auto keep = _mm_sub_ps (one, fraction);
            const auto tapL =
                _mm_add_ps (_mm_mul_ps (gather (ringL, a), keep), _mm_mul_ps (gather (ringL, b), fraction));
            const auto tapR =
                _mm_add_ps (_mm_mul_ps (gather (ringR, a), keep), _mm_mul_ps (gather (ringR, b), fraction));
            const auto weightedL = _mm_mul_ps (_mm_set1_ps (weightsL[t]), tapL);
            const auto weightedR = _mm_mul_ps (_mm_set1_ps (weightsR[t]), tapR);
            sumL = t == 0 ? weightedL : _mm_add_ps (sumL, weightedL);
            sumR = t == 0 ? weightedR : _mm_add_ps (sumR, weightedR);
        }
        const auto gain = _mm_loadu_ps (amounts + i);
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm_mul_ps (gain, sumL)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm_mul_ps (gain, sumR)));
    }

    for (; i < numSamples; ++i)
    {
        const auto now = static_cast<float> (position);
        const RingTap first (length, now - taps[0]), second (length, now - taps[1]),
            third (length, now - taps[2]);
        const auto a = amounts[i];
        left[i] += a * (weightsL[0] * first.read (ringL) + weightsL[1] * second.read (ringL) +
                        weightsL[2] * third.read (ringL));
        right[i] += a * (weightsR[0] * first.read (ringR) + weightsR[1] * second.read (ringR) +
                         weightsR[2] * third.read (ringR));
        if (++position == length)
            position = 0;
    }
}
