#include "HaasDelay.h"

void HaasDelay::prepare (double sampleRate)
{
    haasRing.assign (static_cast<std::size_t> (0.018 * sampleRate) + 1, 0.0f);
    haasWritePos = 0;
}

float HaasDelay::push (float sample) noexcept
{
    haasRing[static_cast<std::size_t> (haasWritePos)] = sample;
    haasWritePos = (haasWritePos + 1) % static_cast<int> (haasRing.size());
    return haasRing[static_cast<std::size_t> (haasWritePos)];
}

void HaasDelay::process (float* right, int numSamples) noexcept
{
    if (haasRing.empty())
        return;

    for (int i = 0; i < numSamples; ++i)
        right[i] = push (right[i]);
}

void HaasDelay::write (const float* right, int numSamples) noexcept
{
    if (haasRing.empty())
        return;

    for (int i = 0; i < numSamples; ++i)
        push (right[i]);
}
