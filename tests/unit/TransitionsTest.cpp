#include "../../benchmarks/transitions/TransitionAnalysis.h"
#include "../../benchmarks/transitions/TransitionCases.h"
#include "dsp/Glide.h"

#include <gtest/gtest.h>

using namespace Transitions;

TEST (Glide, LandsOnItsTargetsAndFollowsThePaceOfChanges)
{
    constexpr int block = 4;
    Glide g;
    g.prepare (800.0); // glides of 4 to 40 samples
    auto run = [&g] (float target, int blocks)
    {
        float values[block];
        for (int b = 0; b < blocks; ++b)
        {
            g.setTarget (target, block);
            g.fill (values, block);
        }
        return values[block - 1];
    };

    run (0.3f, 1);
    EXPECT_EQ (g.value(), 0.3f) << "the first target after preparation is taken at once";

    // After a quiet spell a change takes the longest glide, and lands exactly.
    g.setTarget (0.7f, block);
    float values[40];
    g.fill (values, 40);
    EXPECT_NEAR (values[0], 0.31f, 1e-6f);
    EXPECT_NEAR (values[19], 0.5f, 1e-6f);
    EXPECT_EQ (values[39], 0.7f);
    EXPECT_FALSE (g.isGliding());

    // Changes every two blocks: each glide lasts the interval since the one
    // before, so it is over just as the next begins.
    run (0.7f, 10);
    run (1.0f, 2);
    EXPECT_EQ (run (1.2f, 2), 1.2f);
    EXPECT_EQ (run (1.4f, 2), 1.4f);

    // A change half-way through a glide continues from where the glide is.
    run (2.2f, 1); // half-way to 2.2 after two blocks
    g.setTarget (1.4f, block);
    EXPECT_NEAR (g.next(), 1.8f + (1.4f - 1.8f) / 4.0f, 1e-5f);
}

// Automation used to step at every block boundary: with a fresh value every
// block (48 kHz, 512), sidebands 93.75 Hz apart at -53 dB (wet) and -62 to -74 dB
// (gain, hf, lf). Through the parameters themselves, whose steps land every few
// blocks, the products are -58 to -84 dB.
TEST (Transitions, AutomationAddsNothingNearTheSignal)
{
    struct Case
    {
        const char* id;
        float from, to;
        double limitThroughParameterDb;
    };
    // A hundredth of wet is a -40 dB step of each weight near the ends; the steps
    // arrive three or four blocks apart, and that unevenness stays at -77 dB.
    const Case cases[] = {{VorloParams::wet, 0.0f, 1.0f, -75.0},
                          {VorloParams::gain, 1.0f, 0.25f, -90.0},
                          {VorloParams::hf, 5000.0f, 1000.0f, -90.0},
                          {VorloParams::lf, 20.0f, 800.0f, -90.0}};
    const auto start = static_cast<int> (2.0 * rate);
    for (const auto& c : cases)
    {
        const auto fine = render (cleanPatch, sweepEveryBlock (c.id, c.from, c.to), {1000.0}, 0.5f, 3.5);
        const auto worst = Analysis::worstProduct (fine, start, 1000.0);
        EXPECT_LT (worst.levelDb, -90.0) << c.id << " at " << worst.frequency << " Hz";

        const auto stepped = render (cleanPatch, sweep (c.id, c.from, c.to), {1000.0}, 0.5f, 3.5);
        const auto steppedWorst = Analysis::worstProduct (stepped, start, 1000.0);
        EXPECT_LT (steppedWorst.levelDb, c.limitThroughParameterDb) << c.id << " through the parameter";
    }
}

// Freeze used to drop press, drive and shimmer in one sample (a 1.2 to 2.2 dB
// jump); a stage crossing its 0.001 threshold switched in the same way (drive
// most audibly: the curve at k = 1 is far from the straight line it replaces).
TEST (Transitions, SwitchesSpreadOverMilliseconds)
{
    struct Case
    {
        const char* name;
        std::function<void (VorloProcessor&)> setup, change;
    };
    auto program0 = [] (VorloProcessor&) {};
    auto barely = [] (const char* id)
    {
        return [id] (VorloProcessor& p)
        {
            cleanPatch (p);
            set (p, id, 0.0005f);
        };
    };
    auto to = [] (const char* id, float value)
    { return [id, value] (VorloProcessor& p) { set (p, id, value); }; };
    const Case cases[] = {
        {"freeze on", program0, to (VorloParams::freeze, 1.0f)},
        {"freeze off", to (VorloParams::freeze, 1.0f), to (VorloParams::freeze, 0.0f)},
        {"drive over its threshold", barely (VorloParams::drive), to (VorloParams::drive, 0.0015f)},
        {"press over its threshold", barely (VorloParams::press), to (VorloParams::press, 0.0015f)},
        {"program change", program0, [] (VorloProcessor& p) { p.setCurrentProgram (4); }},
    };
    for (const auto& c : cases)
    {
        constexpr double eventSeconds = 1.5;
        const auto out = render (c.setup, at (eventSeconds, c.change), {1000.0}, 0.5f, 1.8);
        const auto event = static_cast<int> (std::ceil (eventSeconds * rate / blockSize)) * blockSize;
        const auto figures = Analysis::eventFigures (out, event, rate);
        EXPECT_LT (figures.largestStepDb, 0.25) << c.name;
    }
}

// A jump of the pre-delay moved its read position at a block boundary: a click
// on anything sustained.
TEST (Transitions, PreDelayJumpsCrossFade)
{
    const auto out = render ([] (VorloProcessor& p) { set (p, VorloParams::predelay, 20.0f); },
                             at (1.5, [] (VorloProcessor& p) { set (p, VorloParams::predelay, 80.0f); }),
                             {1000.0}, 0.5f, 1.8);
    const auto event = static_cast<int> (std::ceil (1.5 * rate / blockSize)) * blockSize;
    const auto figures = Analysis::eventFigures (out, event, rate);
    EXPECT_LT (figures.burstDb, figures.floorDb + 3.0);
}
