#include "DetachableTimer.h"

DetachableTimer::DetachableTimer (int intervalMs, std::function<void()> onTick)
    : callback (std::move (onTick))
{
    startTimer (intervalMs);
}

DetachableTimer::~DetachableTimer()
{
    stopTimer();
}

void DetachableTimer::detach (std::unique_ptr<DetachableTimer> timer)
{
    if (timer == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (timer->callbackMutex);
        timer->callback = nullptr;
    }
    timer->stopTimer();

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    // The timer may be half-way into a callback on the message thread, past the
    // point where stopping it helps; only the message thread can delete it safely.
    auto* released = timer.release();
    if (!juce::MessageManager::callAsync ([released] { delete released; }))
        delete released;
}

void DetachableTimer::timerCallback()
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    if (callback)
        callback();
}
