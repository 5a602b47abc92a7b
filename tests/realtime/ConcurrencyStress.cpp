// A busy session with every thread a host and the editor use running at once.
// Built with ThreadSanitizer it reports any data race between them; in any build
// it fails when the output goes non-finite or the session did not exercise the
// IR hand-over.
//
//   vorlo_concurrency_stress [blocks]

#include "StressScenario.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;

    StressScenario::Options options;
    options.blocks = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 10000;

    const auto report = StressScenario::run (processor, options,
                                             [] (VorloProcessor& p, juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer& midi) { p.processBlock (buffer, midi); });
    StressScenario::print (report);

    const auto passed = report.nonFiniteOutputBlocks == 0 && report.handovers > 0 &&
                        report.stateRestores > 0 && report.programChanges > 0;
    std::printf ("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
