// Loads the built VST3 and LV2 bundles through the framework's plug-in hosting,
// the way a DAW scans and instantiates them, and checks what such a host sees.

#include "../support/DamagedState.h"
#include "../support/MessageLoop.h"
#include "BuiltBundle.h"
#include "FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, skew, defaultValue;
    bool isBoolean;

    // LV2 controls carry plain ranges without a skew, so an LV2 host maps values
    // onto 0..1 linearly.
    float normalised (float value, bool withSkew) const
    {
        const float proportion = (value - start) / (end - start);
        return withSkew && skew != 1.0f ? std::pow (proportion, skew) : proportion;
    }
};

// The host-facing parameter set: projects store automation by position and by
// identifier, so order, names and defaults must never drift.
const ExpectedParameter expectedParameters[] = {
    {"wet", "Dry/Wet", 0.0f, 1.0f, 1.0f, 0.5f, false},
    {"predelay", "Pre-Delay", 0.0f, 120.0f, 1.0f, 0.0f, false},
    {"stretch", "IR Stretch", 0.1f, 4.0f, 1.0f, 1.0f, false},
    {"shimmer", "Shimmer", 0.0f, 1.0f, 1.0f, 0.0f, false},
    {"direction", "Direction", 0.0f, 1.0f, 1.0f, 0.0f, true},
    {"lf", "LF Damp", 20.0f, 800.0f, 1.0f, 20.0f, false},
    {"hf", "HF Damp", 1000.0f, 20000.0f, 1.0f, 20000.0f, false},
    {"delay", "Delay", 0.0f, 1.0f, 1.0f, 0.0f, false},
    {"gain", "Output", 0.0f, 4.0f, 1.0f, 1.0f, false},
    {"normalize", "Normalize", 0.0f, 1.0f, 1.0f, 1.0f, true},
    {"haas", "Haas", 0.0f, 1.0f, 1.0f, 0.0f, true},
    {"tail", "Tail Mix", 0.0f, 1.0f, 1.0f, 0.55f, false},
    {"decay", "Tail Decay", 0.5f, 30.0f, 0.35f, 8.0f, false},
    {"density", "Tail Density", 0.0f, 1.0f, 1.0f, 0.7f, false},
    {"press", "Wet Press", 0.0f, 1.0f, 1.0f, 0.5f, false},
    {"drive", "Wet Drive", 0.0f, 1.0f, 1.0f, 0.25f, false},
    {"freeze", "Freeze", 0.0f, 1.0f, 1.0f, 0.0f, true},
};
constexpr int numVorloParameters = static_cast<int> (std::size (expectedParameters));

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in,
                                              const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// One stereo block with a click and a tone, enough to tell silence from sound.
juce::AudioBuffer<float> makeTestBlock()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i,
                              0.25f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * i / 48000.0f));
    buffer.setSample (0, 0, 0.9f);
    buffer.setSample (1, 0, 0.9f);
    return buffer;
}

// Everything here is checked the same way for every format; the fixture
// supplies the loaded instance and its description.
class HostedVorlo : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite()
    {
        // An installed copy in the user's plug-in folder would shadow the LV2
        // bundle under test (same URI), so scanning starts from an empty home.
        static juce::TemporaryFile emptyHome;
        emptyHome.getFile().createDirectory();
        setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    }

    void SetUp() override
    {
        const juce::String formatName = GetParam();
        if (formatName == "VST3")
            format = std::make_unique<juce::VST3PluginFormat>();
        else
            format = std::make_unique<juce::LV2PluginFormat>();
        bundle = builtBundleOf (formatName);
        const auto problem = findBuiltVorlo (*format, description);
        ASSERT_TRUE (problem.isEmpty()) << problem;

        juce::String error;
        instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    bool isVST3() const { return juce::String (GetParam()) == "VST3"; }

    // VST3 keeps the plug-in's parameter and program order. LV2 has no order for
    // either (the framework's LV2 host lists them sorted by URI), so there they
    // are found by name.
    juce::AudioProcessorParameter* parameterFor (int index) const { return parameterOf (*instance, index); }

    juce::AudioProcessorParameter* parameterOf (juce::AudioPluginInstance& plugin, int index) const
    {
        const auto& parameters = plugin.getParameters();
        if (isVST3())
            return parameters[index];
        for (auto* parameter : parameters)
            if (parameter->getName (100) == expectedParameters[index].name)
                return parameter;
        return nullptr;
    }

    // The normalised value of every parameter after a factory program and then
    // the given host-side changes (index, normalised value). A program switches
    // direction and freeze off and leaves normalize as it was (on).
    std::vector<float> programValues (int program, std::initializer_list<std::pair<int, float>> changes) const
    {
        const auto& preset = kPresets[static_cast<size_t> (program)];
        std::vector<float> values;
        for (const auto& expected : expectedParameters)
            for (const auto& spec : VorloParams::table)
                if (std::string_view (expected.id) == spec.id)
                    values.push_back (expected.normalised (
                        VorloParams::programValue (spec, preset).value_or (spec.defaultValue), isVST3()));
        for (const auto& [index, value] : changes)
            values[static_cast<size_t> (index)] = value;
        return values;
    }

    void expectValues (juce::AudioPluginInstance& plugin, const std::vector<float>& wanted,
                       const char* context = "") const
    {
        for (int i = 0; i < numVorloParameters; ++i)
            EXPECT_NEAR (parameterOf (plugin, i)->getValue(), wanted[static_cast<size_t> (i)], 2.0e-3f)
                << expectedParameters[i].id << " " << context;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance() const
    {
        juce::String error;
        auto created = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        EXPECT_NE (created, nullptr) << error;
        return created;
    }

    // A few blocks with the message loop running between them, so whatever the
    // plug-in reported to the host reaches it and comes back as a host would send it.
    static void play (juce::AudioPluginInstance& plugin, int blocks = 3)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = makeTestBlock();
            plugin.processBlock (buffer, midi);
            runMessageLoopFor (20);
        }
    }

    int programIndex (int factoryProgram) const
    {
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == kPresets[static_cast<size_t> (factoryProgram)].name)
                return i;
        return -1;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::File bundle;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_P (HostedVorlo, ScanShowsTheProductIdentity)
{
    EXPECT_EQ (description.name, "Vorlo");
    EXPECT_EQ (description.manufacturerName, "Brindlew");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    if (isVST3())
    {
        EXPECT_EQ (description.version, "1.0.0");
        EXPECT_EQ (description.category, "Fx");
    }
    else
    {
        // LV2 puts the maker's bundle in the world under our own URI; the
        // instance's own version comes through the framework's wrapper.
        EXPECT_EQ (description.fileOrIdentifier, VORLO_LV2_URI);
        EXPECT_EQ (description.lastFileModTime, bundle.getLastModificationTime())
            << "scanned a different bundle";

        // An empty link is a relative one, which hosts resolve to a path inside
        // the bundle and show as the maker's homepage or mailbox.
        const auto turtle = bundle.getChildFile ("dsp.ttl").loadFileAsString();
        EXPECT_TRUE (turtle.contains ("foaf:name \"Brindlew\""));
        EXPECT_FALSE (turtle.contains ("<>")) << "an empty link in the plug-in's description";
    }

    EXPECT_EQ (instance->getName(), "Vorlo");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_TRUE (instance->hasEditor());
}

TEST_P (HostedVorlo, BusesAreOneStereoInputAndOutput)
{
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_P (HostedVorlo, MonoToMonoIsAcceptedAndMonoToStereoRefused)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    EXPECT_FALSE (instance->checkBusesLayoutSupported (makeLayout (mono, stereo)));
    EXPECT_FALSE (instance->setBusesLayout (makeLayout (mono, stereo)));

    // An LV2 plug-in has a fixed set of audio ports, so the framework's LV2 build
    // offers the default stereo layout only.
    if (!isVST3())
    {
        EXPECT_FALSE (instance->checkBusesLayoutSupported (makeLayout (mono, mono)));
        EXPECT_TRUE (instance->checkBusesLayoutSupported (makeLayout (stereo, stereo)));
        return;
    }

    EXPECT_TRUE (instance->checkBusesLayoutSupported (makeLayout (mono, mono)));
    ASSERT_TRUE (instance->setBusesLayout (makeLayout (mono, mono)));
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    // And it still runs in the layout it accepted.
    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (1, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->releaseResources();
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));
}

TEST_P (HostedVorlo, ParametersAppearInHostOrderWithNamesAndDefaults)
{
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), numVorloParameters);

    for (int i = 0; i < numVorloParameters; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* parameter = parameterFor (i);
        SCOPED_TRACE (expected.id);
        ASSERT_NE (parameter, nullptr) << "no parameter named " << expected.name;

        EXPECT_EQ (parameter->getName (100), juce::String (expected.name));
        EXPECT_NEAR (parameter->getDefaultValue(), expected.normalised (expected.defaultValue, isVST3()),
                     1.0e-4f);
        // Hosts see a switch either as a boolean or as a two-step discrete value.
        const bool isSwitch =
            parameter->isBoolean() || (parameter->isDiscrete() && parameter->getNumSteps() == 2);
        EXPECT_EQ (isSwitch, expected.isBoolean);
        EXPECT_TRUE (parameter->isAutomatable());

        // VST3 hosts store automation under the numeric id the framework derives
        // from the identifier; renaming an identifier would orphan saved automation.
        if (isVST3())
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
            ASSERT_NE (hosted, nullptr);
            const auto vstId =
                static_cast<juce::uint32> (juce::String (expected.id).hashCode()) & 0x7fffffffu;
            EXPECT_EQ (hosted->getParameterID(), juce::String (vstId));
        }
    }

    if (isVST3())
    {
        // The framework's own two parameters follow the plug-in's.
        ASSERT_EQ (parameters.size(), numVorloParameters + 2);
        EXPECT_EQ (parameters[numVorloParameters]->getName (100), "Bypass");
        EXPECT_EQ (parameters[numVorloParameters + 1]->getName (100), "Program");

        auto* bypass = instance->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (bypass, parameters[numVorloParameters]);
        EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass)->getParameterID(),
                   juce::String (0x62797073)); // 'byps'

        auto* program = parameters[numVorloParameters + 1];
        EXPECT_EQ (program->getNumSteps(), kNumPresets);
    }
    else
    {
        // LV2 carries programs as presets, not as a parameter; the bypass is the
        // framework's own.
        EXPECT_EQ (parameters.size(), numVorloParameters + 1);
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (bypass->getName (100), "Bypass");
        EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    }
}

TEST_P (HostedVorlo, ElevenFactoryProgramsAreListed)
{
    ASSERT_EQ (instance->getNumPrograms(), kNumPresets);
    for (int i = 0; i < kNumPresets; ++i)
    {
        if (isVST3())
            EXPECT_EQ (instance->getProgramName (i), juce::String (kPresets[static_cast<size_t> (i)].name))
                << i;
        else
            EXPECT_GE (programIndex (i), 0) << kPresets[static_cast<size_t> (i)].name;
    }
}

TEST_P (HostedVorlo, ProcessesABlockAndBypassPassesAudioThrough)
{
    instance->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    auto buffer = makeTestBlock();
    instance->processBlock (buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (channel, 0, blockSize)));
        EXPECT_GT (buffer.getRMSLevel (channel, 0, blockSize), 0.01f)
            << "channel " << channel << " came out silent";
    }

    if (auto* bypass = instance->getBypassParameter())
    {
        bypass->setValueNotifyingHost (1.0f);
        const auto input = makeTestBlock();
        auto bypassed = makeTestBlock();
        instance->processBlock (bypassed, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (bypassed.getSample (channel, i), input.getSample (channel, i)) << "sample " << i;
    }

    instance->releaseResources();
}

TEST_P (HostedVorlo, StateRoundTripsThroughTheHost)
{
    instance->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    // A program chosen, then tweaked: what a user leaves behind in a project. The
    // host delivers both to the processor with the next block, so each gets one.
    constexpr int plateProgram = 4;
    auto buffer = makeTestBlock();
    ASSERT_GE (programIndex (plateProgram), 0);
    instance->setCurrentProgram (programIndex (plateProgram));
    instance->processBlock (buffer, midi);

    const std::initializer_list<std::pair<int, float>> changes = {
        {0, 0.83f}, {1, 0.25f}, {8, 0.4f}, {10, 1.0f}, {12, 0.6f}};
    for (const auto& [index, value] : changes)
        parameterFor (index)->setValueNotifyingHost (value);
    buffer = makeTestBlock();
    instance->processBlock (buffer, midi);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto restored = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    restored->prepareToPlay (sampleRate, blockSize);
    buffer = makeTestBlock();
    restored->processBlock (buffer, midi);

    // The restored instance holds the program's values with the user's changes on
    // top. (The first instance's own view of its values is not compared: a host
    // learns of a program's new values through its message loop.)
    if (isVST3())
    {
        EXPECT_EQ (restored->getCurrentProgram(), plateProgram);
    }
    expectValues (*restored, programValues (plateProgram, changes));

    restored->releaseResources();
    instance->releaseResources();
}

TEST_P (HostedVorlo, RestoredStateWinsWhateverTheHostDidBeforeIt)
{
    // Ardour reopens a project this way: it activates the plug-in, selects the
    // program it remembers, loads the saved state, then processes, sending back
    // any value the plug-in reported before the state arrived. The state must win.
    constexpr int bigTube = 9;
    const auto predelay40 = expectedParameters[1].normalised (40.0f, isVST3());
    const std::initializer_list<std::pair<int, float>> userChanges = {{0, 0.3f}, {1, predelay40}, {3, 0.0f}};

    for (const auto withProgram : {true, false})
    {
        SCOPED_TRACE (withProgram ? "program chosen first" : "no program chosen");
        auto saved = createInstance();
        ASSERT_NE (saved, nullptr);
        saved->prepareToPlay (sampleRate, blockSize);
        if (withProgram)
            saved->setCurrentProgram (programIndex (bigTube));
        play (*saved, 1);
        for (const auto& [index, value] : userChanges)
            parameterOf (*saved, index)->setValueNotifyingHost (value);
        play (*saved, 1);
        std::vector<float> savedValues;
        for (int i = 0; i < numVorloParameters; ++i)
            savedValues.push_back (parameterOf (*saved, i)->getValue());
        juce::MemoryBlock state;
        saved->getStateInformation (state);
        saved->releaseResources();

        auto reopened = createInstance();
        ASSERT_NE (reopened, nullptr);
        reopened->prepareToPlay (sampleRate, blockSize);
        if (withProgram)
            reopened->setCurrentProgram (programIndex (bigTube));
        reopened->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        play (*reopened);

        // An LV2 host owns its control ports (it starts them at the declared
        // defaults and applies programs as presets of its own), so there the
        // values to get back are the ones the host held when it saved.
        expectValues (*reopened,
                      isVST3() ? programValues (withProgram ? bigTube : 0, userChanges) : savedValues);
        if (isVST3())
        {
            EXPECT_EQ (reopened->getCurrentProgram(), withProgram ? bigTube : 0);
        }
        reopened->releaseResources();
    }
}

TEST_P (HostedVorlo, HostReadsTheValuesOfAProgramItSelected)
{
    // The values a program the host chose itself sets reach the host as a
    // request to re-read them, by the next block; echoed back as one edit per
    // value instead, they are queued, and a host like Ardour plays them back
    // after the state it restores next.
    if (!isVST3())
        GTEST_SKIP() << "an LV2 host applies programs as presets of its own";
    constexpr int bigTube = 9;
    instance->prepareToPlay (sampleRate, blockSize);
    play (*instance, 1);
    instance->setCurrentProgram (programIndex (bigTube));
    play (*instance, 1);
    expectValues (*instance, programValues (bigTube, {}));
}

TEST_P (HostedVorlo, RestoreSetsOffGridRawValuesToTheSavedOnes)
{
    // A strict validator leaves every parameter at a random raw value, switches
    // included (0.13 and 0.6 round to the saved switch positions), restores a
    // state and reads the raw values back.
    if (!isVST3())
        GTEST_SKIP() << "an LV2 host keeps its own control-port values; the plug-in's side is a unit test";
    constexpr int ambiance = 3;
    instance->prepareToPlay (sampleRate, blockSize);
    instance->setCurrentProgram (programIndex (ambiance));
    play (*instance, 1);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    auto target = createInstance();
    ASSERT_NE (target, nullptr);
    target->prepareToPlay (sampleRate, blockSize);
    juce::Random random (7);
    for (int i = 0; i < numVorloParameters; ++i)
        parameterOf (*target, i)
            ->setValueNotifyingHost (expectedParameters[i].isBoolean ? (i % 2 == 0 ? 0.13f : 0.6f)
                                                                     : random.nextFloat());
    play (*target, 1);
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    play (*target);

    expectValues (*target, programValues (ambiance, {}));
    target->releaseResources();
    instance->releaseResources();
}

// What `vorlo-render` makes of `input` with `settings` (block 512, no tail
// beyond the input, 32-bit float): the reference a host's render must match.
juce::AudioBuffer<float> renderedReference (const juce::File& input, const juce::StringArray& settings)
{
    const auto output = input.getSiblingFile ("reference.wav");
    output.deleteFile();
    juce::StringArray command{VORLO_RENDER_EXE, input.getFullPathName()};
    command.addArray (settings);
    command.addArray ({"--block", juce::String (blockSize), "--tail", "0", "--bits", "32f", "-o",
                       output.getFullPathName()});
    juce::ChildProcess renderer;
    if (!renderer.start (command))
        return {};
    const auto messages = renderer.readAllProcessOutput();
    if (renderer.getExitCode() != 0)
    {
        ADD_FAILURE() << messages;
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels),
                                    static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                             static_cast<unsigned> (audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// The plug-in's own state (as the renderer saves it) the way `plugin`'s format
// carries it to the plug-in: inside the VST3 host's document, or as the LV2
// state's string property.
juce::MemoryBlock asHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState,
                               bool vst3)
{
    juce::MemoryBlock carrier;
    plugin.getStateInformation (carrier);
    const auto encoded = pluginState.toBase64Encoding();
    if (vst3)
    {
        auto document =
            juce::AudioProcessor::getXmlFromBinary (carrier.getData(), static_cast<int> (carrier.getSize()));
        auto* component = document != nullptr ? document->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        component->deleteAllTextElements();
        component->addTextElement (encoded);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*document, result);
        return result;
    }
    // The string follows the property's name, in plain double quotes.
    const auto text = carrier.toString();
    const auto property = text.indexOf ("StateString>");
    const auto open = text.indexOfChar (property, '"');
    const auto close = text.indexOfChar (open + 1, '"');
    if (property < 0 || open < 0 || close < 0)
        return {};
    const auto replaced = text.substring (0, open + 1) + encoded + text.substring (close);
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

// Level of `actual - expected` against the level of `expected`, in dB.
double differenceDb (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    double error = 0.0, signal = 0.0;
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const double e = expected.getSample (channel, i);
            const double d = actual.getSample (channel, i) - e;
            error += d * d;
            signal += e * e;
        }
    return error == 0.0 ? -400.0 : 10.0 * std::log10 (error / signal);
}

TEST_P (HostedVorlo, FirstBlockAfterARestoreOrProgramPlaysTheNewIR)
{
    // A host restores a project or picks a program and processes at once: an
    // export, a freewheeling bounce, or playback starting right after a load.
    // Offline the first sample already plays the new IR and values; in
    // real time the new IR may arrive in the background, but a restore is
    // not held back for the debounce of a control drag, so it is in place well
    // before the input starts after a tenth of a second of silence.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = [&folder] (const char* name) { return folder.getFile().getChildFile (name); };

    // A short custom IR, and a state written by the renderer with BIG
    // TUBE stretched: both with no fresh noise in them.
    juce::AudioBuffer<float> room (2, 24000);
    juce::Random random (11);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < room.getNumSamples(); ++i)
            room.setSample (channel, i,
                            (random.nextFloat() - 0.5f) * std::exp (-0.0003f * static_cast<float> (i)));
    writeWav (file ("room.wav"), room);
    constexpr int everlasting = 10;
    constexpr int preRollBlocks = 10;
    juce::AudioBuffer<float> burst (2, blockSize * (preRollBlocks + 120));
    burst.clear();
    for (int channel = 0; channel < 2; ++channel)
        for (int i = preRollBlocks * blockSize; i < (preRollBlocks + 20) * blockSize; ++i)
            burst.setSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));
    writeWav (file ("input.wav"), burst);
    for (const auto& [settings, state] :
         {std::pair<juce::StringArray, const char*>{{"--program", "9", "--set", "stretch=1.5"}, "tube.state"},
          {{"--program", "2", "--ir", file ("room.wav").getFullPathName()}, "room.state"}})
    {
        auto args = settings;
        args.addArray ({"--save-state", file (state).getFullPathName()});
        ASSERT_GT (renderedReference (file ("input.wav"), args).getNumSamples(), 0);
    }

    enum class Change
    {
        restore,
        program,
        restoreThenStretch
    };
    struct Case
    {
        const char* name;
        bool nonRealtime;
        Change change;
        const char* state;
        juce::StringArray renderSettings;
    };
    const Case cases[] = {
        {"offline restore of a recorded program",
         true,
         Change::restore,
         "tube.state",
         {"--state", "tube.state"}},
        {"offline restore of a custom response",
         true,
         Change::restore,
         "room.state",
         {"--state", "room.state"}},
        {"offline program change", true, Change::program, nullptr, {"--program", "10"}},
        {"offline restore, stretch in the first block",
         true,
         Change::restoreThenStretch,
         "tube.state",
         {"--state", "tube.state", "--set", "stretch=0.6"}},
        {"real-time restore of a custom response",
         false,
         Change::restore,
         "room.state",
         {"--state", "room.state"}},
    };

    for (const auto& c : cases)
    {
        // An LV2 host applies a program as a preset, which carries the plug-in's
        // state: the restores above are that path.
        if (c.change == Change::program && !isVST3())
            continue;
        SCOPED_TRACE (c.name);
        juce::StringArray settings;
        for (const auto& setting : c.renderSettings)
            settings.add (setting.endsWith (".state") ? file (setting.toRawUTF8()).getFullPathName()
                                                      : setting);
        const auto expected = renderedReference (file ("input.wav"), settings);
        ASSERT_EQ (expected.getNumSamples(), burst.getNumSamples());

        // Real time depends on the worker being scheduled within the pre-roll,
        // which a loaded machine may not do once; a restore held back for the
        // debounce would miss it every time.
        const int attempts = c.nonRealtime ? 1 : 3;
        double difference = 0.0;
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            auto plugin = createInstance();
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (sampleRate, blockSize);
            plugin->setNonRealtime (c.nonRealtime);
            if (c.change == Change::program)
                plugin->setCurrentProgram (programIndex (everlasting));
            else
            {
                juce::MemoryBlock saved;
                ASSERT_TRUE (file (c.state).loadFileAsData (saved));
                const auto state = asHostState (*plugin, saved, isVST3());
                ASSERT_GT (state.getSize(), 0u);
                plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            }
            if (c.change == Change::restoreThenStretch)
                parameterOf (*plugin, 2)
                    ->setValueNotifyingHost (expectedParameters[2].normalised (0.6f, isVST3()));

            auto output = burst;
            juce::MidiBuffer midi;
            for (int start = 0; start < output.getNumSamples(); start += blockSize)
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
                plugin->processBlock (block, midi);
                if (!c.nonRealtime && start < preRollBlocks * blockSize)
                    juce::Thread::sleep (1000 * blockSize / static_cast<int> (sampleRate));
            }
            difference = differenceDb (output, expected);
            std::cout << GetParam() << ", " << c.name << ": " << difference << " dB from the renderer\n";
            plugin->releaseResources();
            if (difference < -80.0)
                break;
        }
        // Offline the output is the renderer's, sample for sample. In real time the
        // engine starts a few blocks later than the renderer's, which moves its
        // rounding (about -150 dB), and the shimmer's loop carries that on.
        EXPECT_LT (difference, c.nonRealtime ? -120.0 : -80.0);
    }
}

// A host's generic controls and lanes show each parameter as the editor's
// read-out shows it and take typed text back through the plug-in, units
// converted; a text that gives no value leaves the parameter where it is.
TEST_P (HostedVorlo, ParametersShowAndTakeTheirReadoutText)
{
    if (!isVST3())
        GTEST_SKIP() << "an LV2 host shows plain values with the units the plug-in's description gives";

    const auto indexOf = [] (const char* id)
    {
        for (int i = 0; i < numVorloParameters; ++i)
            if (std::string_view (expectedParameters[i].id) == id)
                return i;
        return -1;
    };
    const struct
    {
        const char* id;
        float plain;
        const char* shown;
        const char* typed; // another text for the same value
    } cases[] = {
        {"gain", 0.5f, "-6.0 dB", "50%"},       {"gain", 0.0f, "-80.0 dB", "-90 dB"},
        {"gain", 4.0f, "12.0 dB", "4x"},        {"wet", 0.4f, "40%", "40"},
        {"predelay", 50.0f, "50 ms", "0.05 s"}, {"stretch", 0.1f, "0.10\xc3\x97", "10%"},
        {"hf", 15000.0f, "15k Hz", "15 kHz"},   {"decay", 2.5f, "2.5 s", "2500 ms"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (juce::CharPointer_UTF8 (c.shown)));
        const auto index = indexOf (c.id);
        auto* parameter = parameterFor (index);
        const auto normalised = expectedParameters[index].normalised (c.plain, true);
        EXPECT_EQ (parameter->getText (normalised, 128), juce::String (juce::CharPointer_UTF8 (c.shown)));
        EXPECT_NEAR (parameter->getValueForText (juce::CharPointer_UTF8 (c.shown)), normalised, 1.0e-6f);
        EXPECT_NEAR (parameter->getValueForText (juce::CharPointer_UTF8 (c.typed)), normalised, 1.0e-6f);

        const auto current = parameter->getValue();
        for (const auto* refused : {"loud", "3 kg", ""})
            EXPECT_NEAR (parameter->getValueForText (refused), current, 1.0e-6f) << refused;
    }
}

// A saved state whose custom IR was damaged (eight characters of its
// samples changed) or that holds a value that is not a number is refused by
// the plug-in: the instance goes on exactly as an instance never given it.
TEST_P (HostedVorlo, ADamagedStateChangesNothing)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = [&folder] (const char* name) { return folder.getFile().getChildFile (name); };
    juce::AudioBuffer<float> room (2, 4800);
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < room.getNumSamples(); ++i)
            room.setSample (channel, i,
                            (random.nextFloat() - 0.5f) * std::exp (-0.001f * static_cast<float> (i)));
    writeWav (file ("room.wav"), room);
    writeWav (file ("input.wav"), makeTestBlock());
    ASSERT_GT (
        renderedReference (file ("input.wav"), {"--program", "3", "--ir", file ("room.wav").getFullPathName(),
                                                "--save-state", file ("room.state").getFullPathName()})
            .getNumSamples(),
        0);
    juce::MemoryBlock saved;
    ASSERT_TRUE (file ("room.state").loadFileAsData (saved));

    const std::string document (static_cast<const char*> (saved.getData()), saved.getSize());
    const auto copies = damagedCopies (document, 3000);
    ASSERT_TRUE (copies.valid);

    const auto output = [this] (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> played (2, 0);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
        {
            auto block = makeTestBlock();
            plugin.processBlock (block, midi);
            played.setSize (2, played.getNumSamples() + blockSize, true);
            for (int channel = 0; channel < 2; ++channel)
                played.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
        }
        return played;
    };
    const auto prepared = [this]
    {
        auto plugin = createInstance();
        plugin->prepareToPlay (sampleRate, blockSize);
        plugin->setNonRealtime (true);
        return plugin;
    };
    auto untouched = prepared();
    ASSERT_NE (untouched, nullptr);
    const auto expected = output (*untouched);

    for (const auto& [what, damaged, refused] :
         {std::tuple{"samples damaged", copies.samples, true},
          std::tuple{"wet = abc", copies.notANumber, true}, std::tuple{"whole", document, false}})
    {
        SCOPED_TRACE (what);
        auto plugin = prepared();
        ASSERT_NE (plugin, nullptr);
        const auto state =
            asHostState (*plugin, juce::MemoryBlock (damaged.data(), damaged.size()), isVST3());
        ASSERT_GT (state.getSize(), 0u);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        runMessageLoopFor (20);
        const auto played = output (*plugin);

        bool same = true;
        for (int channel = 0; channel < 2; ++channel)
            same = same && std::memcmp (played.getReadPointer (channel), expected.getReadPointer (channel),
                                        sizeof (float) * static_cast<size_t> (played.getNumSamples())) == 0;
        EXPECT_EQ (same, refused);
        for (int i = 0; i < numVorloParameters && refused; ++i)
            EXPECT_EQ (parameterOf (*plugin, i)->getValue(), parameterOf (*untouched, i)->getValue())
                << expectedParameters[i].id;
        plugin->releaseResources();
    }
    untouched->releaseResources();
}

// A host stops processing once the tail it was told has passed. Measured here
// on the output alone: 0 dBFS pink noise, then the time until the last sample
// at or above -96 dBFS, which the reported tail must cover without reporting
// far more. EVERLASTING, the longest program, fell short by 5.6 s (1.6 s with
// normalise off) when the report assumed a quieter input.
TEST_P (HostedVorlo, TheReportedTailCoversAFullScaleInput)
{
    if (!isVST3())
        GTEST_SKIP() << "LV2 has no way to report a tail";

    // Pink noise (Kellet's filter on white noise), each channel its own,
    // peaking at full scale.
    constexpr double inputSeconds = 5.0;
    const auto inputLength = static_cast<int> (inputSeconds * sampleRate);
    juce::AudioBuffer<float> pink (2, inputLength);
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
    {
        double b[7] = {};
        for (int i = 0; i < inputLength; ++i)
        {
            const auto w = 2.0 * random.nextDouble() - 1.0;
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            pink.setSample (channel, i,
                            static_cast<float> (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362));
            b[6] = w * 0.115926;
        }
        pink.applyGain (channel, 0, inputLength, 1.0f / pink.getMagnitude (channel, 0, inputLength));
    }

    constexpr int everlasting = 10, darkShimmer = 8;
    const auto normalize = static_cast<int> (
        std::find_if (std::begin (expectedParameters), std::end (expectedParameters),
                      [] (const auto& e) { return std::string_view (e.id) == "normalize"; }) -
        std::begin (expectedParameters));
    const struct
    {
        int program;
        bool normalised;
    } cases[] = {{everlasting, true}, {everlasting, false}, {darkShimmer, true}};
    for (const auto& c : cases)
    {
        const auto name = juce::String (kPresets[static_cast<size_t> (c.program)].name) +
                          (c.normalised ? "" : ", normalise off");
        auto plugin = createInstance();
        ASSERT_NE (plugin, nullptr);
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (sampleRate, blockSize);
        plugin->setCurrentProgram (programIndex (c.program));
        parameterOf (*plugin, normalize)->setValueNotifyingHost (c.normalised ? 1.0f : 0.0f);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);
        double reported = 0.0, lastAudible = 0.0;
        for (int start = 0;; start += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i,
                                     start + i < inputLength ? pink.getSample (channel, start + i) : 0.0f);
            plugin->processBlock (block, midi);
            if (start == 0)
                reported = plugin->getTailLengthSeconds();
            for (int i = 0; i < blockSize; ++i)
                if (juce::jmax (std::abs (block.getSample (0, i)), std::abs (block.getSample (1, i))) >=
                    juce::Decibels::decibelsToGain (-96.0f))
                    lastAudible = (start + i + 1) / sampleRate - inputSeconds;
            if (start / sampleRate > inputSeconds + 1.3 * reported + 1.0)
                break;
        }
        EXPECT_GE (reported, lastAudible) << name << ": audible for " << lastAudible << " s";
        EXPECT_LT (reported, 1.25 * lastAudible) << name << ": audible for " << lastAudible << " s";
        EXPECT_GT (lastAudible, c.program == everlasting ? 60.0 : 15.0) << name;
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedVorlo, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& test) { return std::string (test.param); });
} // namespace
