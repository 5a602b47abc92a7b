#pragma once

#include <cmath>

// Make-up gain, optional tanh saturation and a hard limit on the wet signal.
// After this stage every wet sample is finite and within +-4, which protects the
// echo and output stages from whatever the reverb produced.
namespace Drive
{
inline constexpr float limit = 4.0f;

inline void process (float* samples, int numSamples, float pressAmount, float driveAmount) noexcept
{
    const auto makeUp = 1.0f + 0.55f * pressAmount + 0.2f * driveAmount;
    const auto saturate = driveAmount > 0.001f;
    const auto k = 1.0f + 3.0f * driveAmount;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        const auto y = saturate ? std::tanh (k * x) / k * makeUp : x * makeUp;
        samples[i] = y < -limit ? -limit : (y > limit ? limit : y);
    }
}
} // namespace Drive
