// Linux: the handler writes a byte to a pipe (the one thing it can safely do,
// on whichever thread the signal lands), and the framework's event loop reads
// the other end on the message thread. The framework's own SIGINT handler
// only stops the event loop, skipping the save the close button makes.

#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace QuitSignals
{
namespace
{
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

int pipeEnds[2] = {-1, -1};
std::function<void()> onQuit; // message thread only

void noteSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void setHandler (void (*handler) (int), int flags)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = flags;
    for (const auto signal : caught)
        sigaction (signal, &action, nullptr);
}
} // namespace

void install (std::function<void()> onQuitRequested)
{
    if (pipeEnds[0] < 0 && pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    onQuit = std::move (onQuitRequested);
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [] (int fd)
                                              {
                                                  char bytes[16];
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  if (onQuit)
                                                      onQuit();
                                              });
    // SA_RESETHAND: a second signal finds the default action again.
    setHandler (noteSignal, static_cast<int> (SA_RESTART | SA_RESETHAND));
}

void remove()
{
    if (pipeEnds[0] < 0)
        return;
    setHandler (SIG_DFL, 0);
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    onQuit = nullptr;
}
} // namespace QuitSignals
