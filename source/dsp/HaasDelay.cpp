#include "HaasDelay.h"

void HaasDelay::prepare (double sampleRate)
{
    haasRing.assign (static_cast<std::size_t> (0.018 * sampleRate) + 1, 0.0f);
    haasWritePos = 0;
}

void HaasDelay::process (float* right, int numSamples) noexcept
{
    const auto size = static_cast<int> (haasRing.size());
    if (size == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        haasRing[static_cast<std::size_t> (haasWritePos)] = right[i];
        haasWritePos = (haasWritePos + 1) % size;
        right[i] = haasRing[static_cast<std::size_t> (haasWritePos)];
    }
}

void HaasDelay::write (const float* right, int numSamples) noexcept
{
    const auto size = static_cast<int> (haasRing.size());
    if (size == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        haasRing[static_cast<std::size_t> (haasWritePos)] = right[i];
        haasWritePos = (haasWritePos + 1) % size;
    }
}
