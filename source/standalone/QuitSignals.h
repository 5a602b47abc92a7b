#pragma once

#include <functional>

// The signals that ask a program to end (Ctrl-C, a session manager or logout,
// a closed terminal), turned into a call on the message thread so the app can
// save and quit as its close button does. A second signal while that is under
// way ends the program at once, as it would have without the app.
namespace QuitSignals
{
// Call on the message thread, once the app is ready to quit cleanly.
void install (std::function<void()> onQuitRequested);
// Stops calling; signals arriving later only end the program as usual.
void remove();
} // namespace QuitSignals
