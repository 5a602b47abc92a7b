// Starts the built standalone app and looks at its window the way a window
// manager does. The framework marks the window as not resizable but then
// replaces its size hints with bare position and size ones, so window managers
// offered to stretch the editor's artwork. Task bars and switchers show the
// window's own icon, or a blank one.

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// The app makes and drops windows while it starts, so a window listed a moment
// ago may be gone when it is asked about. Xlib's own handler would end the test
// for that; here the call just fails and the search goes on.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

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

// An X server of the test's own, of a given size, for a test that changes what
// the desktop asks for without touching anyone else's display.
class PrivateXServer
{
public:
    PrivateXServer (int width, int height)
    {
        int ready[2];
        if (pipe (ready) != 0)
            return;
        const auto fd = std::to_string (ready[1]);
        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              screen.c_str(), "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addclose (&files, ready[0]);
        posix_spawn_file_actions_addopen (&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp (&pid, "Xvfb", &files, nullptr, const_cast<char* const*> (argv), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&files);
        close (ready[1]);

        // The server writes its display number once it takes connections.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (pid != 0 && poll (&wait, 1, 10000) > 0 && read (ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (ready[0]);
        if (!number.empty())
            name = ":" + number;
    }

    ~PrivateXServer()
    {
        if (pid != 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    std::string name; // empty when the server did not start

private:
    pid_t pid = 0;
};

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
    XSetErrorHandler (ignoreXErrors);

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
            window = findWindowNamed (display, "Vorlo");
            return window != 0 && XGetWMNormalHints (display, window, &hints, &supplied) != 0 &&
                   (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
        };
        // The hints follow the window's first paint, on the window the app keeps:
        // one found earlier may be one it dropped.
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

// The desktop's text scale (Xft.dpi, as xrdb sets it) sets the zoom the app
// opens at, as far as the window fits on the screen; a zoom the user chose in
// the editor wins.
TEST (StandaloneWindow, OpensAtTheDesktopsScaleUntilTheUserChoosesAZoom)
{
    struct Case
    {
        int screenWidth, screenHeight;
        const char* resources; // the root window's RESOURCE_MANAGER, or none
        double chosenZoom;     // 0: the user never chose one
        int editorWidth, editorHeight;
    };
    const Case cases[] = {
        {2560, 1440, nullptr, 0.0, 1064, 599},
        {2560, 1440, "Xft.dpi:\t192\n", 0.0, 2128, 1198},
        {2560, 1440, "Xcursor.size:\t24\nXft.dpi:\t144\n", 0.0, 1596, 899},
        {1920, 1080, "Xft.dpi:\t192\n", 0.0, 1596, 899}, // 200 % is taller than the screen
        {2560, 1440, "Xft.dpi:\t192\n", 1.25, 1330, 749},
        {2560, 1440, "Xft.dpi:\t96\n", 0.0, 1064, 599},
    };

    std::optional<std::pair<int, int>> frame; // the window around the editor, from the first case
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screenWidth) + "x" + juce::String (c.screenHeight) + " " +
                      (c.resources != nullptr ? c.resources : "no resources") + " zoom " +
                      juce::String (c.chosenZoom));
        PrivateXServer server (c.screenWidth, c.screenHeight);
        if (server.name.empty())
            GTEST_SKIP() << "Xvfb did not start";
        Display* display = XOpenDisplay (server.name.c_str());
        ASSERT_NE (display, nullptr);
        XSetErrorHandler (ignoreXErrors);
        if (c.resources != nullptr)
        {
            XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                             PropModeReplace, reinterpret_cast<const unsigned char*> (c.resources),
                             static_cast<int> (std::strlen (c.resources)));
            XSync (display, False);
        }

        const juce::TemporaryFile home;
        ASSERT_TRUE (home.getFile().createDirectory());
        const auto config = home.getFile().getChildFile ("config");
        if (c.chosenZoom > 0.0)
        {
            juce::PropertiesFile settings (config.getChildFile ("Vorlo").getChildFile ("Vorlo.settings"), {});
            settings.setValue ("zoom", c.chosenZoom);
            ASSERT_TRUE (settings.save());
        }
        juce::ChildProcess app;
        ASSERT_TRUE (app.start ({"env", "DISPLAY=" + juce::String (server.name),
                                 "HOME=" + home.getFile().getFullPathName(),
                                 "XDG_CONFIG_HOME=" + config.getFullPathName(), VORLO_STANDALONE_EXE},
                                0));

        Window window = 0;
        EXPECT_TRUE (within (30.0, [&] { return (window = findWindowNamed (display, "Vorlo")) != 0; }));
        // The size is final once the fixed-size hints are set, on the window the
        // app keeps.
        XWindowAttributes attributes{};
        EXPECT_TRUE (within (10.0,
                             [&]
                             {
                                 XSizeHints hints{};
                                 long supplied = 0;
                                 window = findWindowNamed (display, "Vorlo");
                                 return window != 0 &&
                                        XGetWMNormalHints (display, window, &hints, &supplied) != 0 &&
                                        (hints.flags & PMinSize) != 0 &&
                                        XGetWindowAttributes (display, window, &attributes) != 0 &&
                                        hints.min_width == attributes.width &&
                                        hints.min_height == attributes.height;
                             }));
        if (!frame.has_value())
            frame = std::pair (attributes.width - c.editorWidth, attributes.height - c.editorHeight);
        EXPECT_EQ (attributes.width - frame->first, c.editorWidth);
        EXPECT_EQ (attributes.height - frame->second, c.editorHeight);

        app.kill();
        XCloseDisplay (display);
    }
}

namespace
{
// The app, started so that the test can send it signals.
class RunningApp
{
public:
    RunningApp (const juce::File& home)
    {
        const auto homeVariable = ("HOME=" + home.getFullPathName()).toStdString();
        const auto configVariable =
            ("XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName()).toStdString();
        std::vector<std::string> environment{homeVariable, configVariable};
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "HOME=", 5) != 0 &&
                std::strncmp (*variable, "XDG_CONFIG_HOME=", 16) != 0)
                environment.emplace_back (*variable);
        std::vector<char*> pointers;
        for (auto& variable : environment)
            pointers.push_back (variable.data());
        pointers.push_back (nullptr);
        const char* argv[] = {VORLO_STANDALONE_EXE, nullptr};
        if (posix_spawn (&pid, VORLO_STANDALONE_EXE, nullptr, nullptr, const_cast<char* const*> (argv),
                         pointers.data()) != 0)
            pid = 0;
    }

    ~RunningApp()
    {
        if (pid != 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    void send (int signal) const { kill (pid, signal); }

    // The exit status once the app ended by itself, or nothing after `seconds`.
    std::optional<int> waitForExit (double seconds)
    {
        int status = 0;
        if (!within (seconds, [&] { return waitpid (pid, &status, WNOHANG) == pid; }))
            return std::nullopt;
        pid = 0;
        return status;
    }

    pid_t pid = 0;
};

// The reverb's state as the framework's standalone wrapper keeps it in the
// settings: the framework's binary envelope (magic, size, then the XML text) in
// base64.
std::unique_ptr<juce::XmlElement> savedState (const juce::File& settingsFile)
{
    juce::PropertiesFile settings (settingsFile, {});
    juce::MemoryBlock data;
    if (!data.fromBase64Encoding (settings.getValue ("filterState")) || data.getSize() <= 8)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + 8,
                                                   static_cast<int> (data.getSize()) - 9));
}

void writeState (const juce::File& settingsFile, const juce::XmlElement& state)
{
    const auto text = state.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryOutputStream data;
    data.writeInt (0x21324356);
    data.writeInt (static_cast<int> (text.getNumBytesAsUTF8()) + 1);
    data.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    juce::PropertiesFile settings (settingsFile, {});
    settings.setValue ("filterState", data.getMemoryBlock().toBase64Encoding());
    ASSERT_TRUE (settings.save());
}

juce::String wetValue (const juce::XmlElement& state)
{
    for (auto* parameter : state.getChildWithTagNameIterator ("PARAM"))
        if (parameter->getStringAttribute ("id") == "wet")
            return parameter->getStringAttribute ("value");
    return {};
}
} // namespace

// The signals that end a session keep the sound and the settings: a first
// run's, and then a sound the user set (written here into the settings the
// first run left), which the next run must restore and save again.
TEST (StandaloneWindow, KeepsTheSoundAndSettingsOnEveryExitItCanCatch)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    XSetErrorHandler (ignoreXErrors);

    struct Case
    {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

    const auto end = [&] (RunningApp& app, int signal)
    {
        // The window is mapped once the app has started; its handlers are in place by then.
        EXPECT_TRUE (within (30.0, [&] { return findWindowNamed (display, "Vorlo") != 0; }));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        app.send (signal);
        const auto status = app.waitForExit (20.0);
        ASSERT_TRUE (status.has_value()) << "still running";
        EXPECT_TRUE (WIFEXITED (*status)) << "ended by signal " << WTERMSIG (*status);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile home;
        ASSERT_TRUE (home.getFile().createDirectory());
        const auto settingsFile = home.getFile().getChildFile (".config").getChildFile ("Vorlo.settings");

        {
            RunningApp app (home.getFile());
            ASSERT_NE (app.pid, 0);
            end (app, c.signal);
        }
        auto state = savedState (settingsFile);
        ASSERT_NE (state, nullptr) << "a first run saved no sound";
        EXPECT_TRUE (juce::PropertiesFile (settingsFile, {}).containsKey ("audioSetup"));
        ASSERT_NE (wetValue (*state), "");

        auto* wet = state->getChildByAttribute ("id", "wet");
        ASSERT_NE (wet, nullptr);
        wet->setAttribute ("value", 0.25);
        writeState (settingsFile, *state);
        {
            RunningApp app (home.getFile());
            end (app, c.signal);
        }
        state = savedState (settingsFile);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (wetValue (*state), "0.25");
    }
    XCloseDisplay (display);
}

namespace
{
// Every time any of the app's threads went to sleep and was woken, so far.
long wakeUps (pid_t pid)
{
    long total = 0;
    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task")
                                .findChildFiles (juce::File::findDirectories, false))
    {
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}
} // namespace

// An open window with nothing playing and nothing changing keeps to the
// editor's own slow looks. The framework's frame timer used to wake the app a
// hundred times a second for as long as the window was open (a display that
// states no rate, as Xvfb's, gets that rate), about 700 wake-ups a second in
// all, where an idle window now has about 230.
TEST (StandaloneWindow, AnIdleWindowSleepsBetweenTheEditorsLooks)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XSetErrorHandler (ignoreXErrors);

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    RunningApp app (home.getFile());
    ASSERT_NE (app.pid, 0);
    EXPECT_TRUE (within (30.0, [&] { return findWindowNamed (display, "Vorlo") != 0; }));

    // The window lets go of its drawing surface three seconds after its last paint.
    std::this_thread::sleep_for (std::chrono::seconds (5));
    const auto before = wakeUps (app.pid);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto perSecond = (wakeUps (app.pid) - before) / 2;
    EXPECT_LT (perSecond, 400) << perSecond << " wake-ups a second";
    XCloseDisplay (display);
}
