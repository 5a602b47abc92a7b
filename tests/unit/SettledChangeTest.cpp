// When the standalone app writes the sound to its settings: once after each
// change, when it has stopped changing, and never for nothing.

#include "standalone/SettledChange.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Parameters take host values from 0 to 1, so the plain value is converted first. The id must be
// one the processor has, as the looked-up pointer is used without a check.
void setPlain (VorloProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct Step
{
    std::function<void (VorloProcessor&)> change; // before the look; null: nothing happens
    bool saves;                                   // what the look says
};

// The steps share one processor and one SettledChange, so what a look should say depends on the
// steps before it.
struct Case
{
    const char* name;
    std::vector<Step> steps;
};
} // namespace

TEST (SettledChange, SavesOnceAfterEachChangeHasSettled)
{
    const auto wet = [] (float v) { return [v] (VorloProcessor& p) { setPlain (p, VorloParams::wet, v); }; };
    const auto program = [] (int i) { return [i] (VorloProcessor& p) { p.loadPreset (i); }; };
    const auto sameIRAgain = [] (VorloProcessor& p) { p.loadBuiltInIR (0); };

    // In the drag, 0.6, 0.7 and 0.8 each differ from the look before, so only the quiet look after
    // 0.8 saves, and the next finds nothing new. Putting wet back to 0.5 returns to the value
    // marked as saved, so nothing is due.
    const Case cases[] = {
        {"nothing happens", {{nullptr, false}, {nullptr, false}, {nullptr, false}}},
        {"one change", {{wet (0.3f), false}, {nullptr, true}, {nullptr, false}, {nullptr, false}}},
        {"a drag across several looks",
         {{wet (0.6f), false}, {wet (0.7f), false}, {wet (0.8f), false}, {nullptr, true}, {nullptr, false}}},
        {"changed and put back before it settled",
         {{wet (0.3f), false}, {wet (0.5f), false}, {nullptr, false}}},
        {"a program", {{program (4), false}, {nullptr, true}, {nullptr, false}}},
        {"the same IR installed again", {{sameIRAgain, false}, {nullptr, true}, {nullptr, false}}},
        {"two changes, two saves",
         {{wet (0.3f), false}, {nullptr, true}, {wet (0.6f), false}, {nullptr, true}, {nullptr, false}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VorloProcessor processor;
        processor.loadPreset (0);
        // Set before markSaved, so the preset and this 0.5 form the baseline instead of counting
        // as a change.
        setPlain (processor, VorloParams::wet, 0.5f);
        SettledChange changes;
        changes.markSaved (processor);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            // An empty std::function throws when called, hence the test.
            if (c.steps[i].change)
                c.steps[i].change (processor);
            EXPECT_EQ (changes.look (processor), c.steps[i].saves) << "look " << i;
        }
    }
}

TEST (SettledChange, AFirstRunWithNothingSavedIsSavedOnceSettled)
{
    // Without markSaved there is no baseline: the first look only notes the state, the second
    // finds it unchanged and asks for the save.
    VorloProcessor processor;
    processor.loadPreset (0);
    SettledChange changes;
    EXPECT_FALSE (changes.look (processor));
    EXPECT_TRUE (changes.look (processor));
    EXPECT_FALSE (changes.look (processor));
}
