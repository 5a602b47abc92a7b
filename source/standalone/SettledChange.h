#pragma once

#include "PluginProcessor.h"

#include <memory>
#include <vector>

// Tells the standalone app when to write the sound to its settings: once it
// changed and then stayed as it is for a whole interval between two looks.
// A dragged control is saved once, after the drag, instead of at every look;
// a custom IR makes the saved state tens of megabytes.
//
// It looks at the values, the program and which IR is in force, so it hears of
// every kind of change (editor, undo, MIDI, a reset) without a listener on the
// audio thread. The processor is passed at each look: the app may replace it.
class SettledChange
{
public:
    // True once per change, at the first look after it that finds nothing
    // new since the look before.
    bool look (VorloProcessor& processor)
    {
        auto now = Snapshot::of (processor);
        const auto settled = now == previous;
        previous = std::move (now);
        if (!settled || previous == saved)
            return false;
        saved = previous;
        return true;
    }

    // The sound now in force counts as saved.
    void markSaved (VorloProcessor& processor) { previous = saved = Snapshot::of (processor); }

private:
    struct Snapshot
    {
        std::vector<float> values;
        int program = -1;
        // Not owned, so an IR replaced is not kept in memory; a source
        // freed since compares unequal to any in force.
        std::weak_ptr<const IRSource> ir;
        bool valid = false;

        static Snapshot of (VorloProcessor& processor)
        {
            Snapshot s;
            for (auto* parameter : processor.getParameters())
                s.values.push_back (parameter->getValue());
            s.program = processor.getCurrentProgram();
            s.ir = processor.irSource();
            s.valid = true;
            return s;
        }

        bool operator== (const Snapshot& other) const
        {
            const auto source = ir.lock();
            return valid && other.valid && values == other.values && program == other.program &&
                   source != nullptr && source == other.ir.lock();
        }
    };

    Snapshot previous, saved;
};
