// The framework's standalone window with Vorlo in it, as the standalone app
// builds it (the app's own window class only adds size hints and an icon). The
// framework showed its muted-input banner whenever the input was muted, also
// with no device open, on top of the editor's own notice about that, and
// listed MIDI inputs in the audio settings for a processor that takes no MIDI.

#include "../support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>
// Needs the framework's modules above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
// A stereo device that opens and starts but never calls back: enough for the
// window to see a device with inputs, without audio running under the test.
class LoopbackDevice : public juce::AudioIODevice
{
public:
    LoopbackDevice() : juce::AudioIODevice ("Loopback", "Test loopback") {}
    ~LoopbackDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"L", "R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        if (auto* stopping = std::exchange (callback, nullptr))
            stopping->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class LoopbackType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* name = "Test loopback";

    LoopbackType() : juce::AudioIODeviceType (name) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {"Loopback"}; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new LoopbackDevice();
    }
};

template <typename Wanted> std::vector<Wanted*> findAll (juce::Component& root)
{
    std::vector<Wanted*> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* wanted = dynamic_cast<Wanted*> (&c))
            found.push_back (wanted);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

juce::Component* topLevelWindowNamed (const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == name)
            return c;
    return nullptr;
}

class StandaloneWithVorlo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        // The framework ignores X errors in an application of its own, such as
        // the standalone app, and nowhere else; a bare X server lacks atoms a
        // window manager would have made, and a window asks about them.
        previousXErrorHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        // Settings that name a device this machine does not have: the window
        // starts without one, as on a machine with no usable sound card.
        juce::AudioDeviceManager::AudioDeviceSetup absent;
        absent.inputDeviceName = absent.outputDeviceName = "No such device";
        window = std::make_unique<juce::StandaloneFilterWindow> ("Vorlo", juce::Colours::black, nullptr,
                                                                 false, juce::String(), &absent);
        window->setVisible (true);
        window->getDeviceManager().addAudioDeviceType (std::make_unique<LoopbackType>());
        runMessageLoopFor (100);
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runMessageLoopFor (50);
        window = nullptr;
        XSetErrorHandler (previousXErrorHandler);
        // The window's processor marked this process as a standalone app.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType =
            juce::AudioProcessor::wrapperType_Undefined;
    }

    bool bannerShowing()
    {
        for (auto* label : findAll<juce::Label> (*window))
            if (label->getText() == "Audio input is muted to avoid feedback loop")
                return label->isShowing();
        ADD_FAILURE() << "no muted-input banner in the window";
        return false;
    }

    std::unique_ptr<juce::StandaloneFilterWindow> window;
    XErrorHandler previousXErrorHandler = nullptr;
};
} // namespace

TEST_F (StandaloneWithVorlo, MutedInputBannerShowsOnlyWhileADeviceWithItsInputMutedIsOpen)
{
    auto& devices = window->getDeviceManager();
    auto& muted = window->pluginHolder->getMuteInputValue();
    const auto chooseNoDevice = [&]
    {
        // What choosing "<< none >>" in the audio settings does.
        auto setup = devices.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = {};
        devices.setAudioDeviceSetup (setup, true);
    };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool deviceOpen, bannerShown;
    };
    const Step steps[] = {
        {"started without a device", [] {}, false, false},
        {"a device opened", [&] { devices.setCurrentAudioDeviceType (LoopbackType::name, true); }, true,
         true},
        {"input unmuted", [&] { muted = false; }, true, false},
        {"input muted again", [&] { muted = true; }, true, true},
        {"no device chosen", chooseNoDevice, false, false},
    };
    ASSERT_TRUE ((bool)muted.getValue()) << "the input starts muted";
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        runMessageLoopFor (100);
        ASSERT_EQ (devices.getCurrentAudioDevice() != nullptr, step.deviceOpen);
        EXPECT_EQ (bannerShowing(), step.bannerShown);
    }
}

TEST_F (StandaloneWithVorlo, AudioSettingsListNoMidiInputsForAnEffectWithoutMidi)
{
    ASSERT_FALSE (window->getAudioProcessor()->acceptsMidi());
    window->handleMenuResult (1); // "Audio/MIDI Settings..." in the window's menu
    auto* dialog = topLevelWindowNamed ("Audio/MIDI Settings");
    ASSERT_NE (dialog, nullptr);
    const auto selectors = findAll<juce::AudioDeviceSelectorComponent> (*dialog);
    ASSERT_EQ (selectors.size(), 1u);
    EXPECT_EQ (selectors[0]->getMidiInputSelectorListBox(), nullptr);
}
