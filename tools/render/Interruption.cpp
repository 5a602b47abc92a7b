#include "Interruption.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace Interruption
{
namespace
{
// A handler may only read what is already in place: fixed buffers, published
// through an atomic flag once their path is written.
struct Slot
{
    std::atomic<bool> inUse{false};
    std::atomic<bool> published{false};
    char path[PATH_MAX]{};
};
std::array<Slot, 8> slots;
static_assert (std::atomic<bool>::is_always_lock_free);

extern "C" void removeAndResignal (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.published.load())
            unlink (slot.path);

    signal (signalNumber, SIG_DFL);
    raise (signalNumber); // delivered, with its default action, once this handler returns
}
} // namespace

void installHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = removeAndResignal;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset (&action.sa_mask, signalNumber);
    for (const auto signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction (signalNumber, &action, nullptr);
}

ScopedRemoval::ScopedRemoval (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    if (std::strlen (path) >= PATH_MAX)
        return;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        bool expected = false;
        if (slots[i].inUse.compare_exchange_strong (expected, true))
        {
            std::strcpy (slots[i].path, path);
            slots[i].published.store (true);
            slot = static_cast<int> (i);
            return;
        }
    }
    jassertfalse; // more temporary files at once than slots
}

ScopedRemoval::~ScopedRemoval()
{
    if (slot < 0)
        return;
    auto& s = slots[static_cast<size_t> (slot)];
    s.published.store (false);
    s.inUse.store (false);
}
} // namespace Interruption
