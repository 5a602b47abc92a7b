#include "dsp/SecondOrderFilter.h"
#include "dsp/DampingFilters.h"

#include <gtest/gtest.h>

// Tolerance zero: the same operations in the same order as the framework's
// filter. Run on the designs the chain uses, near their limits, with the
// coefficients rewritten in place every sample as the damping does while its
// corners glide, and with resets in between.
TEST (SecondOrderFilter, GivesTheFrameworkFiltersOutputBitForBit)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    auto from = [] (const DampingFilters::Biquad& b)
    { return Coefficients::Ptr (new Coefficients (b[0], b[1], b[2], 1.0f, b[3], b[4])); };
    const Coefficients::Ptr designs[] = {
        from (DampingFilters::highPass (20.0f, 48000.0)),
        from (DampingFilters::highPass (2000.0f, 44100.0)),
        from (DampingFilters::lowPass (20000.0f, 48000.0)),
        from (DampingFilters::lowPass (1000.0f, 96000.0)),
        Coefficients::makeLowPass (48000.0, 0.22 * 48000.0, 2.5629f), // the shimmer's sharpest section
    };

    juce::Random random (7);
    for (const auto& design : designs)
    {
        juce::dsp::IIR::Filter<float> reference;
        SecondOrderFilter filter;
        reference.coefficients = new Coefficients (*design);
        filter.coefficients = reference.coefficients;
        const juce::dsp::ProcessSpec spec{48000.0, 512, 1};
        reference.prepare (spec);
        filter.prepare (spec);

        auto* raw = reference.coefficients->getRawCoefficients();
        const auto* target = design->getRawCoefficients();
        int differences = 0;
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 5000 == 4999)
            {
                reference.reset();
                filter.reset();
            }
            // A glide from a tenth of the design to the design over the middle stretch.
            if (i >= 5000 && i < 10000)
                for (int k = 0; k < 5; ++k)
                    raw[k] = target[k] * (0.1f + 0.9f * static_cast<float> (i - 5000) / 5000.0f);
            const auto x = i % 3000 < 1500 ? 2.0f * random.nextFloat() - 1.0f : 0.0f;
            if (reference.processSample (x) != filter.processSample (x))
                ++differences;
        }
        EXPECT_EQ (differences, 0) << "coefficients " << target[0] << ", " << target[1] << ", " << target[2]
                                   << ", " << target[3] << ", " << target[4];
    }
}
