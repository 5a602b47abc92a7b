#pragma once

// Kept apart from the framework's headers: Xlib's macros (None, Bool, Status)
// clash with its names.
namespace DesktopScale
{
// The text resolution the desktop asks for (`Xft.dpi` in the X resource
// database, as `xrdb` and desktop settings set it), in dots per inch; 0 where
// none is set or no display answers. The framework reads the scale of GNOME
// and Ubuntu settings and of monitor sizes, never this one.
double xftDpi();
} // namespace DesktopScale
