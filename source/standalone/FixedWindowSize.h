#pragma once

// Kept apart from the framework's headers: Xlib's macros (None, Bool, Status)
// clash with its names.
namespace FixedWindowSize
{
// Tells the window manager that the top-level X11 window `nativeHandle` has
// exactly this size in pixels, so that it offers no resize handles and never
// stretches the window.
void apply (void* nativeHandle, int width, int height);

// Whether the X server named by DISPLAY accepts a connection.
bool canOpenDisplay();
} // namespace FixedWindowSize
