#include "../support/TransitionAnalysis.h"
#include "../support/TransitionCases.h"
#include "ProcessorProbe.h"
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

    // After a quiet spell a change takes the longest glide, on an S-curve that
    // leaves gently, passes the middle half-way, and lands exactly.
    g.setTarget (0.7f, block);
    float values[40];
    g.fill (values, 40);
    EXPECT_NEAR (values[0], 0.3f, 0.001f);
    EXPECT_NEAR (values[19], 0.5f, 1e-6f);
    EXPECT_NEAR (values[38], 0.7f, 0.001f);
    EXPECT_EQ (values[39], 0.7f);
    EXPECT_FALSE (g.isGliding());

    // A stream of equal steps every two blocks, as automation in the
    // parameter's steps arrives: the glides join into one line of constant slope.
    for (int change = 1; change <= 40; ++change)
        run (0.7f + 0.1f * static_cast<float> (change), 2);
    float line[16];
    for (int b = 0; b < 4; ++b)
    {
        g.setTarget (4.8f + 0.1f * static_cast<float> (b / 2), block);
        g.fill (line + block * b, block);
    }
    for (int i = 1; i < 16; ++i)
        EXPECT_NEAR (line[i] - line[i - 1], 0.1f / 8.0f, 1e-4f) << i;

    // A change half-way through a glide continues from where the glide is.
    const auto before = g.value();
    g.setTarget (0.0f, block);
    EXPECT_LT (g.next(), before);
    EXPECT_GT (g.value(), before - 0.5f);
}

// Automation used to step at every block boundary: with a fresh value every
// block (48 kHz, 512), sidebands 93.75 Hz apart at -62 dB (wet) and -80 to -90 dB
// (gain, hf, lf). Through the parameters themselves, whose steps land three or
// four blocks apart, -60 to -85 dB; glides that finished each step in the time
// the step before took still left the unevenness of those intervals at -79 dB.
TEST (Transitions, AutomationAddsNothingWithin90dBOfTheSignal)
{
    struct Case
    {
        const char* id;
        float from, to;
    };
    const Case cases[] = {{VorloParams::wet, 0.0f, 1.0f},
                          {VorloParams::gain, 1.0f, 0.25f},
                          {VorloParams::hf, 5000.0f, 1000.0f},
                          {VorloParams::lf, 20.0f, 800.0f}};
    const auto start = static_cast<int> (2.0 * rate);
    for (const auto& c : cases)
    {
        for (const auto& [how, automation] :
             {std::pair{"every block", sweepEveryBlock (c.id, c.from, c.to)},
              std::pair{"in the parameter's steps", sweep (c.id, c.from, c.to)}})
        {
            const auto out = render (cleanPatch, automation, {1000.0}, 0.5f, 3.5);
            const auto worst = Analysis::worstProduct (out, start, 1000.0);
            EXPECT_LT (worst.levelDb, -90.0) << c.id << " " << how << " at " << worst.frequency << " Hz";
        }
    }
}

// Switches used to land in one sample: freeze dropped press, drive and shimmer
// and cut the tail's input (a burst above 12 kHz at -41 dB next to the sine); a
// program change stepped every value (-11 dB, 3 dB in 1 ms); a stage switching in
// at its smallest step jumped (drive: 0.27 dB in 1 ms); a pre-delay jump moved the
// read position (-55 dB); haas on jumped to the delayed right channel (-31 dB).
TEST (Transitions, SwitchesNeitherStepNorClick)
{
    struct Case
    {
        const char* name;
        std::function<void (VorloProcessor&)> setup, change;
        double burstLimitDb;
        double frequency;
        int channel = 0;
    };
    auto to = [] (const char* id, float value)
    { return [id, value] (VorloProcessor& p) { set (p, id, value); }; };
    auto frozen = [] (VorloProcessor& p)
    {
        smallRoom (p);
        set (p, VorloParams::freeze, 1.0f);
    };
    auto silent = [] (const char* id)
    {
        return [id] (VorloProcessor& p)
        {
            identityPatch (p);
            set (p, id, 0.0f);
        };
    };
    // In real time the new program's IR arrives from the worker and fades
    // in on its own, typically after the window measured here, but on a busy
    // machine anywhere in it. It is built at the change and held back, so the
    // case measures the change itself wherever the worker's timing would put
    // the hand-over; the hand-over's fade is measured by its own tests.
    auto programChange = [] (VorloProcessor& p)
    {
        p.setCurrentProgram (4);
        VorloProcessorProbe probe (p);
        probe.flush();
        probe.takePending();
    };
    auto predelay20 = [] (VorloProcessor& p)
    {
        cleanPatch (p);
        set (p, VorloParams::predelay, 20.0f);
    };
    const Case cases[] = {
        {"freeze on", smallRoom, to (VorloParams::freeze, 1.0f), -100.0, 1000.0},
        {"freeze off", frozen, to (VorloParams::freeze, 0.0f), -100.0, 1000.0},
        {"program change", smallRoom, programChange, -80.0, 1000.0},
        {"drive switching in", silent (VorloParams::drive), to (VorloParams::drive, 0.01f), -100.0, 1000.0},
        {"press switching in", silent (VorloParams::press), to (VorloParams::press, 0.01f), -100.0, 1000.0},
        // Whole milliseconds are whole periods of 1 kHz, which would hide the jump.
        {"pre-delay jump", predelay20, to (VorloParams::predelay, 71.0f), -100.0, 750.0},
        // The ring used to stand still while off, and came back with a stale 18 ms.
        {"haas on", smallRoom, to (VorloParams::haas, 1.0f), -100.0, 1000.0, 1},
    };
    constexpr double eventSeconds = 1.5;
    const auto event = static_cast<int> (std::ceil (eventSeconds * rate / blockSize)) * blockSize;
    for (const auto& c : cases)
    {
        const auto out = render (c.setup, at (eventSeconds, c.change), {c.frequency}, 0.5f, 1.8, c.channel);
        const auto figures = Analysis::eventFigures (out, event, rate, c.frequency);
        EXPECT_LT (figures.largestStepDb, 0.1) << c.name;
        EXPECT_LT (figures.burstDb, c.burstLimitDb) << c.name;
    }
}
