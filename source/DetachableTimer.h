#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

// A message-thread timer whose owner may go away on any thread.
//
// Hosts delete plug-in instances on threads of their own, sometimes while their
// message thread waits for that very thread. A timer that is a base of the owner
// would need the message thread held while it is destroyed (or risk a callback
// running into freed memory); this one is only cut loose by its owner, which
// waits at most for a callback already under way, and it deletes itself later
// on the message thread.
class DetachableTimer final : private juce::Timer
{
public:
    DetachableTimer (int intervalMs, std::function<void()> onTick);
    ~DetachableTimer() override;

    // After this returns the callback never runs again; the timer is deleted on
    // the message thread (at once when called there or when there is none).
    static void detach (std::unique_ptr<DetachableTimer> timer);

private:
    void timerCallback() override;

    std::mutex callbackMutex;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (DetachableTimer)
};
