// The standalone app: the framework's plug-in window, plus size hints that
// keep it at the editor's fixed size. The framework marks the window as not
// resizable but then replaces its size hints with bare position and size ones
// whenever it places the window, so window managers offer to stretch it and
// the artwork with it.

#include "FixedWindowSize.h"

#include <juce_audio_utils/juce_audio_utils.h>
// Needs the framework's modules above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
            const auto scale = peer->getPlatformScaleFactor();
            const auto bounds = peer->getBounds();
            FixedWindowSize::apply (peer->getNativeHandle(), juce::roundToInt (bounds.getWidth() * scale),
                                    juce::roundToInt (bounds.getHeight() * scale));
        }
    }

    bool paintedOnce = false;
};

class VorloStandaloneApp : public juce::JUCEApplication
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
        window = std::make_unique<FixedSizeWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false);
        window->setVisible (true);
    }

    void shutdown() override
    {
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
    juce::ApplicationProperties properties;
    std::unique_ptr<FixedSizeWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VorloStandaloneApp();
}
