#include "ThreeTapDelay.h"

#include "RingRead.h"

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
    const auto numSamples = static_cast<int> (wet.getNumSamples());
    amount.setTarget (settings.amount > 0.001f ? settings.amount : 0.0f, numSamples);
    if ((!amount.isGliding() && amount.value() <= 0.0f) || length < 1 || numSamples <= 0)
        return;

    auto* left = wet.getChannelPointer (0);
    auto* right = wet.getChannelPointer (1);
    const float taps[] = {rate * 0.15f, rate * 0.30f, rate * 0.55f};

    for (int i = 0; i < numSamples; ++i)
    {
        ringL[static_cast<std::size_t> (writePos)] = left[i];
        ringR[static_cast<std::size_t> (writePos)] = right[i];

        const auto now = static_cast<float> (writePos);
        const RingTap first (length, now - taps[0]), second (length, now - taps[1]),
            third (length, now - taps[2]);
        const auto l1 = first.read (ringL);
        const auto l2 = second.read (ringL);
        const auto l3 = third.read (ringL);
        const auto r1 = first.read (ringR);
        const auto r2 = second.read (ringR);
        const auto r3 = third.read (ringR);

        const auto a = amount.next();
        left[i] += a * (0.5f * l1 + 0.35f * 0.3f * l2 + 0.22f * l3);
        right[i] += a * (0.5f * 0.3f * r1 + 0.35f * r2 + 0.22f * 0.3f * r3);

        if (++writePos == length)
            writePos = 0;
    }
}
