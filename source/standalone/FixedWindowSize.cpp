#include "FixedWindowSize.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>

namespace FixedWindowSize
{
void apply (void* nativeHandle, int width, int height)
{
    if (nativeHandle == nullptr || width <= 0 || height <= 0)
        return;

    // A connection of our own: any client may set a window's properties, and
    // the framework keeps its connection to itself.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto window = static_cast<Window> (reinterpret_cast<std::uintptr_t> (nativeHandle));
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints (display, window, &hints, &supplied);
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints (display, window, &hints);
    XCloseDisplay (display);
}

bool canOpenDisplay()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}
} // namespace FixedWindowSize
