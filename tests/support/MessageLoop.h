#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own single-message dispatch, which its timed loop is built on.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the message loop for a while on the message thread. The framework's timed
// loop needs modal loops, which the plug-in and its hosts here are built without.
inline void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
