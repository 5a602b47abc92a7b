// Starts the built standalone app and looks at its window the way a window
// manager does. The framework marks the window as not resizable but then
// replaces its size hints with bare position and size ones, so window managers
// offered to stretch the editor's artwork. Task bars and switchers show the
// window's own icon, or a blank one.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
Window findWindowNamed (Display* display, const char* name)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // The framework writes the title as UTF-8, which XFetchName does not return.
            XTextProperty title{};
            if (XGetWMName (display, children[i], &title) != 0 && title.value != nullptr)
            {
                if (juce::String::fromUTF8 (reinterpret_cast<const char*> (title.value),
                                            static_cast<int> (title.nitems)) == name)
                    found = children[i];
                XFree (title.value);
            }
        }
        XFree (children);
    }
    return found;
}

// Polls `condition` for up to `seconds`.
template <typename Condition> bool within (double seconds, Condition condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}
} // namespace

TEST (StandaloneWindow, TellsTheWindowManagerItsFixedSizeAndItsIcon)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    juce::ChildProcess app;
    ASSERT_TRUE (app.start ({"env", "HOME=" + home.getFile().getFullPathName(), VORLO_STANDALONE_EXE}, 0));

    Window window = 0;
    EXPECT_TRUE (within (30.0, [&] { return (window = findWindowNamed (display, "Vorlo")) != 0; }))
        << "no window named Vorlo";

    if (window != 0)
    {
        XSizeHints hints{};
        const auto fixed = [&]
        {
            long supplied = 0;
            return XGetWMNormalHints (display, window, &hints, &supplied) != 0 &&
                   (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
        };
        // The hints follow the window's first paint.
        EXPECT_TRUE (within (10.0, fixed)) << "no minimum and maximum size";

        XWindowAttributes attributes{};
        ASSERT_NE (XGetWindowAttributes (display, window, &attributes), 0);
        EXPECT_GE (attributes.width, 1064); // the editor and the app's title bar
        EXPECT_GE (attributes.height, 599);
        EXPECT_EQ (hints.min_width, attributes.width);
        EXPECT_EQ (hints.max_width, attributes.width);
        EXPECT_EQ (hints.min_height, attributes.height);
        EXPECT_EQ (hints.max_height, attributes.height);

        // _NET_WM_ICON: width, height, then width * height ARGB pixels, for one
        // or more sizes.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto icon = XInternAtom (display, "_NET_WM_ICON", False);
        ASSERT_EQ (XGetWindowProperty (display, window, icon, 0, 1 << 20, False, AnyPropertyType, &type,
                                       &format, &items, &remaining, &data),
                   Success);
        ASSERT_NE (data, nullptr) << "no _NET_WM_ICON";
        const auto* words = reinterpret_cast<const unsigned long*> (data);
        ASSERT_GE (items, 2u);
        EXPECT_GE (words[0], 16u);
        EXPECT_EQ (words[0], words[1]) << "a square icon";
        EXPECT_EQ (items, 2 + words[0] * words[1]);
        // Not blank: the artwork's opaque panel colour at the centre.
        const auto centre = words[2 + (words[1] / 2) * words[0] + words[0] / 2];
        EXPECT_EQ ((centre >> 24) & 0xffu, 0xffu); // Xlib hands 32-bit items over as longs
        XFree (data);
    }

    app.kill();
    XCloseDisplay (display);
}
