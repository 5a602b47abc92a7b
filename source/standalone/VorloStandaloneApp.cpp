// The standalone app: the framework's plug-in window, plus size hints that
// keep it at the editor's fixed size. The framework marks the window as not
// resizable but then replaces its size hints with bare position and size ones
// whenever it places the window, so window managers offer to stretch it and
// the artwork with it.
//
// The command line is read before anything needs a display, so that --help and
// --version work without one and a missing display is a plain error instead
// of a crash in the windowing code.
//
// The sound and the settings are saved on every way out the app hears of (its
// close button, a quit request, Ctrl-C, SIGTERM from a session manager or a
// logout, SIGHUP from a closed terminal) and a moment after each change, so a
// crash or a kill loses at most the last second or two.

#include "DesktopScale.h"
#include "FixedWindowSize.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "QuitSignals.h"
#include "SettledChange.h"
#include "StandaloneData.h"

#include <juce_audio_utils/juce_audio_utils.h>
// Needs the framework's modules above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
class FixedSizeWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    void moved() override
    {
        juce::StandaloneFilterWindow::moved();
        keepFixedSize();
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        keepFixedSize();
    }

    void paint (juce::Graphics& g) override
    {
        juce::StandaloneFilterWindow::paint (g);

        // Before its first paint the framework places a new window once more,
        // beneath the components, so neither moved() nor resized() hears of it.
        if (!paintedOnce)
        {
            paintedOnce = true;
            juce::MessageManager::callAsync (
                [safe = SafePointer<FixedSizeWindow> (this)]
                {
                    if (safe != nullptr)
                        safe->keepFixedSize();
                });
        }
    }

private:
    void keepFixedSize()
    {
        if (auto* peer = getPeer())
        {
            // The icon task bars and switchers show belongs to the native
            // window, which the framework may replace.
            if (peer != peerWithIcon)
            {
                peer->setIcon (juce::ImageCache::getFromMemory (StandaloneData::vorlo_png,
                                                                StandaloneData::vorlo_pngSize));
                peerWithIcon = peer;
            }

            const auto scale = peer->getPlatformScaleFactor();
            const auto bounds = peer->getBounds();
            FixedWindowSize::apply (peer->getNativeHandle(), juce::roundToInt (bounds.getWidth() * scale),
                                    juce::roundToInt (bounds.getHeight() * scale));
        }
    }

    bool paintedOnce = false;
    juce::ComponentPeer* peerWithIcon = nullptr;
};

class VorloStandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    VorloStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        for (const auto& argument : getCommandLineParameterArray())
        {
            if (argument == "--help" || argument == "-h")
                return finish (0, std::cout, usage());
            if (argument == "--version")
                return finish (0, std::cout, getApplicationName() + " " + getApplicationVersion());
            return finish (2, std::cerr, "vorlo: unknown option '" + argument + "' (try --help)");
        }

        if (!FixedWindowSize::canOpenDisplay())
        {
            const auto* name = std::getenv ("DISPLAY");
            return finish (
                1, std::cerr,
                juce::String ("vorlo: cannot open display") +
                    (name != nullptr && *name != 0 ? juce::String (" '") + name + "'" : juce::String()) +
                    "; the window needs X11 (set DISPLAY)");
        }

        // The desktop's text scale, which the framework leaves to the app: the
        // editor opens at the matching zoom until the user chooses one. Where
        // the framework already scales the window (GNOME's scaling factor), only
        // the rest is left to the zoom.
        if (const auto dpi = DesktopScale::xftDpi(); dpi > 0.0)
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                VorloEditor::setDesktopScale ((float)(dpi / 96.0 / display->scale));

        window = std::make_unique<FixedSizeWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false);
        window->setVisible (true);

        // A first run has nothing saved yet: it is saved at the first look.
        if (auto* vorlo = processor();
            vorlo != nullptr && properties.getUserSettings()->containsKey ("filterState"))
            changes.markSaved (*vorlo);
        QuitSignals::install ([this] { systemRequestedQuit(); });
        startTimer (lookIntervalMs);
    }

    void shutdown() override
    {
        stopTimer();
        QuitSignals::remove();
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    // How often the sound is looked at; it is saved at most two looks after it
    // last changed.
    static constexpr int lookIntervalMs = 1000;

    VorloProcessor* processor() const
    {
        return window != nullptr ? dynamic_cast<VorloProcessor*> (window->getAudioProcessor()) : nullptr;
    }

    void timerCallback() override
    {
        if (auto* vorlo = processor(); vorlo != nullptr && changes.look (*vorlo))
            window->pluginHolder->savePluginState();
        // Also what the framework's windows set: the audio device, the window's place.
        properties.saveIfNeeded();
    }

    static juce::String usage()
    {
        return "Usage: vorlo [--help | --version]\n"
               "Vorlo, a stereo hybrid reverb, as an application of its own: it plays the audio\n"
               "device's input through the reverb to its output. The audio device and the\n"
               "settings are chosen under Options in its window; they and the reverb's state\n"
               "are kept in ~/.config/Vorlo.settings. Needs an X11 display.\n"
               "\n"
               "  -h, --help   show this text\n"
               "  --version    show the version";
    }

    void finish (int status, std::ostream& stream, const juce::String& text)
    {
        stream << text << std::endl;
        setApplicationReturnValue (status);
        quit();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<FixedSizeWindow> window;
    SettledChange changes;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VorloStandaloneApp();
}
