#include "dsp/PreDelay.h"

#include <gtest/gtest.h>

// The pre-delay's line keeps the framework's delay line arithmetic. Against
// the framework's line read through the same moves, block after block: a
// steady time, a small change that glides, a jump that cross-fades, a jump
// asked for during the cross-fade, and the longest time.
TEST (PreDelay, GivesTheFrameworkDelayLinesOutputThroughEveryKindOfMove)
{
    constexpr double rate = 48000.0;
    const juce::dsp::ProcessSpec spec{rate, 512, 2};
    PreDelay stage;
    stage.prepare (spec);
    EXPECT_EQ (stage.capacity(), 24000);

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reference{24000};
    reference.prepare (spec);
    PreDelayMove move;
    move.prepare (rate);

    juce::Random random (5);
    int differences = 0;
    const std::pair<float, int> steps[] = {
        {0.0f, 64},   {21.0f, 64}, {21.0f, 17}, {21.0f, 512}, {21.0f, 512}, {21.4f, 128},  {21.4f, 512},
        {120.0f, 33}, {3.0f, 256}, {3.0f, 512}, {3.0f, 512},  {3.0f, 512},  {500.0f, 512}, {0.0f, 1},
        {0.0f, 512},  {0.0f, 512}, {0.0f, 512}, {0.0f, 512},  {0.0f, 128}};
    for (const auto& [milliseconds, length] : steps)
    {
        juce::AudioBuffer<float> ours (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ours.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
        auto theirs = ours;

        stage.process (juce::dsp::AudioBlock<float> (ours), {milliseconds});

        // A move asked for during a cross-fade starts the sample the fade ends.
        const auto delay =
            static_cast<float> (static_cast<int> (milliseconds * 0.001f * static_cast<float> (rate)));
        for (int done = 0; done < length;)
        {
            const auto fading = move.fadeSamplesLeft();
            const auto m = fading > 0 ? juce::jmin (fading, length - done) : length - done;
            move.setTarget (delay, m);
            const auto moving = move.isMoving();
            if (!moving)
                reference.setDelay (move.delay());
            for (int i = done; i < done + m; ++i)
            {
                const auto taps = moving ? move.next() : PreDelayMove::Taps{0.0f, move.delay(), 1.0f};
                for (int c = 0; c < 2; ++c)
                {
                    auto& x = theirs.getWritePointer (c)[i];
                    reference.pushSample (c, x);
                    if (!moving)
                        x = reference.popSample (c);
                    else if (taps.weightOfTo < 1.0f)
                    {
                        const auto old = reference.popSample (c, taps.from, false);
                        x = old + taps.weightOfTo * (reference.popSample (c, taps.to) - old);
                    }
                    else
                        x = reference.popSample (c, taps.to);
                }
            }
            done += m;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                differences += ours.getSample (c, i) != theirs.getSample (c, i);
    }
    EXPECT_EQ (differences, 0);
}
