#pragma once

#include <array>
#include <juce_dsp/juce_dsp.h>

// juce::dsp::IIR::Filter<float> for second-order coefficients, with the same
// output bit for bit. The framework's processSample is an out-of-line call
// that asks the coefficients for their order every sample and loops over it;
// the shimmer's anti-aliasing and the damping run eight and four sections a
// stereo sample. Here the section is inline and unrolled, the same operations
// in the same order.
class SecondOrderFilter
{
public:
    // Must be second order: b0, b1, b2, a1, a2 (a0 = 1).
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;

    void prepare (const juce::dsp::ProcessSpec&) noexcept { reset(); }
    void reset() noexcept { state1 = state2 = 0.0f; }

    // For stages that run several sections at once and hand the state back.
    std::array<float, 2> state() const noexcept { return {state1, state2}; }
    void setState (std::array<float, 2> s) noexcept
    {
        state1 = s[0];
        state2 = s[1];
    }

    float processSample (float x) noexcept
    {
        const auto* c = coefficients->getRawCoefficients();
        const auto y = (c[0] * x) + state1;
        state1 = (c[1] * x) - (c[3] * y) + state2;
        state2 = (c[2] * x) - (c[4] * y);
        return y;
    }

private:
    float state1 = 0.0f, state2 = 0.0f;
};
