// Counts heap allocations, frees and lock acquisitions made on the audio thread
// while it is inside processBlock, during a session where everything else a host
// and a user can do happens on other threads at the same time. Any count above
// zero fails the check and prints where the call came from.

#include "AllocationWatch.h"
#include "Parameters.h"
#include "StressScenario.h"

#include <cstdio>

namespace
{
Region processBlockRegion ("processBlock");
Region deliveryRegion ("parameter change delivered on the audio thread");

// Parameters whose changes the processor listens to, and one it does not.
bool isListened (const juce::String& id)
{
    return id == VorloParams::stretch || id == VorloParams::direction || id == VorloParams::normalize;
}
} // namespace

int main()
{
    prepareAllocationWatch();

    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* id : VorloParams::hostOrder)
        parameters.push_back (processor.apvts.getParameter (id));

    // Hosts also deliver automation on the audio thread, through the parameter's own
    // notification, exactly as the VST3 client does between blocks. The framework
    // takes its listener locks there (one or two, depending on whether the value
    // changed) whatever the processor does; what the processor adds on top must be
    // nothing, so no change of a parameter it listens to may cost more than the
    // dearest change of a parameter it ignores.
    int blocks = 0, deliveries = 0, listenedDeliveries = 0;
    int mostLocksIgnored = 0, mostLocksListened = 0, allocatingDeliveries = 0;
    juce::Random random (4);

    StressScenario::Options options;
    const auto report = StressScenario::run (
        processor, options,
        [&] (VorloProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            // In bursts, like the other automation, so rebuilds still land in play.
            if (++blocks / 400 % 2 == 1)
            {
                const Watch watch (processBlockRegion);
                p.processBlock (buffer, midi);
                return;
            }

            auto* parameter =
                parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))];
            const auto value = random.nextFloat();
            const auto locksBefore = deliveryRegion.locks.load();
            const auto allocationsBefore = deliveryRegion.allocations + deliveryRegion.frees;
            {
                const Watch watch (deliveryRegion);
                parameter->setValueNotifyingHost (value);
            }
            const auto locks = deliveryRegion.locks.load() - locksBefore;
            const auto allocations = deliveryRegion.allocations + deliveryRegion.frees - allocationsBefore;
            ++deliveries;

            allocatingDeliveries += allocations > 0 ? 1 : 0;
            if (isListened (parameter->paramID))
            {
                ++listenedDeliveries;
                mostLocksListened = std::max (mostLocksListened, locks);
            }
            else
            {
                mostLocksIgnored = std::max (mostLocksIgnored, locks);
            }

            const Watch watch (processBlockRegion);
            p.processBlock (buffer, midi);
        });

    StressScenario::print (report);
    printRegion (processBlockRegion);
    std::printf ("%d parameter changes delivered on the audio thread (%d to parameters the processor "
                 "listens to): at most %d lock(s) for an ignored parameter, %d for a listened one; "
                 "%d deliveries allocated\n",
                 deliveries, listenedDeliveries, mostLocksIgnored, mostLocksListened, allocatingDeliveries);
    const auto deliveriesClean = mostLocksListened <= mostLocksIgnored && allocatingDeliveries == 0;
    if (!deliveriesClean)
        printRegion (deliveryRegion);

    const auto passed = report.blocks >= 10000 && report.handovers > 0 && report.programChanges > 0 &&
                        report.stateRestores > 0 && report.irLoads > 0 && processBlockRegion.total() == 0 &&
                        deliveriesClean && report.nonFiniteOutputBlocks == 0;
    std::printf ("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
