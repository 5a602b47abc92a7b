// The built standalone app as a user starts it: from a terminal without a
// display, and on a machine where a JACK server is running.

#include "ChildRun.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Runs the app without a display and returns what it printed and its exit code.
ChildRun runWithoutDisplay (const juce::StringArray& arguments)
{
    const juce::TemporaryFile home;
    juce::StringArray command{"env",
                              "-u",
                              "DISPLAY",
                              "-u",
                              "WAYLAND_DISPLAY",
                              "HOME=" + home.getFile().getFullPathName(),
                              VORLO_STANDALONE_EXE};
    command.addArray (arguments);
    return runChild (command, 30000);
}

// A dummy-driver JACK server of the test's own. JACK keeps a machine-wide table
// of eight servers that a killed server never leaves: the name stays the same
// from run to run, so a run reclaims what an aborted one left, and the server is
// stopped as a user stops it, so it takes its own entry away.
class JackServer
{
public:
    static constexpr const char* name = "vorlo-test";

    JackServer()
    {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, log.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
        const char* arguments[] = {"jackd", "--no-realtime", "-n", name,  "-d",   "dummy",
                                   "-r",    "48000",         "-p", "256", nullptr};
        const char* environment[] = {"JACK_NO_AUDIO_RESERVATION=1", nullptr};
        if (posix_spawn (&pid, "/usr/bin/jackd", &files, nullptr, const_cast<char**> (arguments),
                         const_cast<char**> (environment)) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&files);
    }

    ~JackServer()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    juce::String output() const { return log.getFile().loadFileAsString(); }

private:
    const juce::TemporaryFile log;
    pid_t pid = 0;
};
} // namespace

TEST (StandaloneApp, CommandLineWorksWithoutADisplay)
{
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
        int lines;
    };
    const Case cases[] = {
        {{}, 1, "vorlo: cannot open display", 1},
        {{"--help"}, 0, "Usage: vorlo [--help | --version]", -1},
        {{"-h"}, 0, "Usage: vorlo", -1},
        {{"--version"}, 0, "Vorlo " VORLO_VERSION, 1},
        {{"--verbose"}, 2, "vorlo: unknown option '--verbose'", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        const auto run = runWithoutDisplay (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith (c.says)) << run.output;
        if (c.lines > 0)
        {
            EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), c.lines) << run.output;
        }
    }
}

// The app connects to a running JACK server on its own: a dummy-driver server of
// the test's own, and the app's ports appear on it.
TEST (StandaloneApp, FindsARunningJackServer)
{
    if (!juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "no jackd";
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    const JackServer server;

    jack_client_t* probe = nullptr;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (probe == nullptr && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        jack_status_t status{};
        probe = jack_client_open ("vorlo-test-probe",
                                  static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status,
                                  JackServer::name);
        if (probe == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    ASSERT_NE (probe, nullptr) << "the JACK server did not start: " << server.output();

    // A home of its own, whose settings choose the server's own ports: the app
    // picks JACK by itself only when no other type has devices, and a machine
    // with a sound card offers ALSA first.
    const juce::TemporaryFile home;
    const auto config = home.getFile().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    ASSERT_TRUE (
        config.getChildFile ("Vorlo.settings")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" "
                              "audioInputDeviceName=\"system\" audioOutputDeviceName=\"system\"/></VALUE>\n"
                              "</PROPERTIES>\n"));
    juce::ChildProcess app;
    ASSERT_TRUE (app.start ({"env", "HOME=" + home.getFile().getFullPathName(),
                             "JACK_DEFAULT_SERVER=" + juce::String (JackServer::name), VORLO_STANDALONE_EXE},
                            0));

    juce::StringArray ports;
    const auto appDeadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (ports.isEmpty() && juce::Time::getMillisecondCounterHiRes() < appDeadline)
    {
        if (const char** found = jack_get_ports (probe, "^Vorlo:", nullptr, 0))
        {
            for (auto** port = found; *port != nullptr; ++port)
                ports.add (*port);
            jack_free (found);
        }
        if (ports.isEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    EXPECT_EQ (ports.size(), 4) << "ports of the app on the server: " << ports.joinIntoString (", ");

    app.kill();
    jack_client_close (probe);
}
