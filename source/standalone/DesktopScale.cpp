/*
 * Opens a short-lived X connection, looks up one entry in the server's resource string and returns
 * it as a number, or 0 without a usable one.
 */
#include "DesktopScale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cmath>
#include <cstdlib>

namespace DesktopScale
{
double xftDpi()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0.0;

    double dpi = 0.0;
    // The root window's RESOURCE_MANAGER property, as it was when the
    // connection opened.
    if (const char* resources = XResourceManagerString (display))
    {
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase (resources))
        {
            char* type = nullptr;
            XrmValue value{};
            // The value's text belongs to the database, so it is parsed before that is destroyed.
            if (XrmGetResource (database, "Xft.dpi", "Xft.Dpi", &type, &value) != 0 && value.addr != nullptr)
                dpi = std::strtod (value.addr, nullptr);
            XrmDestroyDatabase (database);
        }
    }
    XCloseDisplay (display);
    // Text such as "inf" or "-96" parses too, but becomes 0 here.
    return std::isfinite (dpi) && dpi > 0.0 ? dpi : 0.0;
}
} // namespace DesktopScale
