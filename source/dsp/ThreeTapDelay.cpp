#include "ThreeTapDelay.h"

#include "RingRead.h"

void ThreeTapDelay::prepare (double sampleRate)
{
    echoRingLength = static_cast<int> (0.7 * sampleRate);
    echoRingL.assign (static_cast<std::size_t> (echoRingLength), 0.0f);
    echoRingR.assign (static_cast<std::size_t> (echoRingLength), 0.0f);
    echoWritePos = 0;
}

void ThreeTapDelay::process (float* left, float* right, int numSamples, Glide& amount,
                             double sampleRate) noexcept
{
    if (echoRingLength < 1 || numSamples <= 0)
        return;

    const auto rate = static_cast<float> (sampleRate);
    const float taps[] = {rate * 0.15f, rate * 0.30f, rate * 0.55f};

    for (int i = 0; i < numSamples; ++i)
    {
        echoRingL[static_cast<std::size_t> (echoWritePos)] = left[i];
        echoRingR[static_cast<std::size_t> (echoWritePos)] = right[i];

        const auto now = static_cast<float> (echoWritePos);
        const auto l1 = readRing (echoRingL, now - taps[0]);
        const auto l2 = readRing (echoRingL, now - taps[1]);
        const auto l3 = readRing (echoRingL, now - taps[2]);
        const auto r1 = readRing (echoRingR, now - taps[0]);
        const auto r2 = readRing (echoRingR, now - taps[1]);
        const auto r3 = readRing (echoRingR, now - taps[2]);

        const auto a = amount.next();
        left[i] += a * (0.5f * l1 + 0.35f * 0.3f * l2 + 0.22f * l3);
        right[i] += a * (0.5f * 0.3f * r1 + 0.35f * r2 + 0.22f * 0.3f * r3);

        echoWritePos = (echoWritePos + 1) % echoRingLength;
    }
}
