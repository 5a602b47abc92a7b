#include "../support/MessageLoop.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Lifetime, HostDeletesOnItsOwnThreadWhileTheMessageThreadWaitsForIt)
{
    // A host's UI thread (our message thread here) waiting for its engine thread
    // while that thread releases the instance: teardown must not need the
    // message thread, or both wait for ever.
    auto processor = std::make_unique<VorloProcessor>();
    processor->prepareToPlay (48000.0, 256);
    processor->loadPreset (7); // leaves a rebuild owed, so the timer has work

    std::atomic<bool> deleted{false};
    std::thread engine (
        [&]
        {
            processor.reset();
            deleted = true;
        });

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (!deleted && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (deleted) << "teardown waited for the message thread";

    // Lets a teardown that does wait finish, so a failure does not hang the run,
    // and runs the timer's own deletion, which is posted to the message thread.
    while (!deleted)
        runMessageLoopFor (10);
    engine.join();
    runMessageLoopFor (50);
}
