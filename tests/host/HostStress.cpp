// Drives the built VST3 and LV2 bundles through the framework's plug-in hosting
// the way a restless session does: random automation of every parameter while
// playing, bypass toggling, program changes, state saved and restored mid-play,
// block sizes from one sample to the prepared maximum and (LV2) beyond it, the
// maximum itself changed now and then, rates from 22,050 to 192,000 Hz, mono and
// stereo, and the editor opened and closed again and again while audio runs.
// Every block must come out finite, and a state round trip must give back the
// same sound. scripts/host-stress.sh runs it under valgrind to also catch leaks.
//
//   vorlo_host_stress [blocks-per-configuration] [--formats=VST3,LV2]
//                     [--rates=22050,44100,...] [--channels=2,1]
//
// Defaults: 1500 blocks, both formats, all five rates, stereo and mono (LV2 only
// declares stereo, so it plays stereo alone).

#include <X11/Xlib.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "../support/AudioChecks.h"
#include "BuiltBundle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
int failures = 0;

void fail (const juce::String& what)
{
    ++failures;
    std::printf ("FAILURE: %s\n", what.toRawUTF8());
    std::fflush (stdout);
}

struct Options
{
    int blocks = 1500;
    juce::StringArray formats{"VST3", "LV2"};
    juce::Array<double> rates{22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    juce::Array<int> channels{2, 1};
};

// Runs `work` on the message thread and waits for it, as a host's UI code would.
void onMessageThread (std::function<void()> work)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync (
        [&]
        {
            work();
            done.signal();
        });
    done.wait();
}

// The framework's X embedding, which holds the plug-in's view in the host's
// window, answers some X events with an asynchronous call that still points at
// it; deleting the view before those calls have run crashes the host's message
// loop. A DAW gets away with it because its users do not close windows a few
// milliseconds after something moved them; this host lets the queue run dry
// before anything that deletes a view.
void letWindowEventsSettle()
{
    onMessageThread ([] {});
    juce::Thread::sleep (30);
    onMessageThread ([] {});
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;

    juce::String name() const { return format->getName(); }
};

Hosted find (const juce::String& formatName)
{
    Hosted hosted;
    if (formatName == "VST3")
        hosted.format = std::make_unique<juce::VST3PluginFormat>();
    else
        hosted.format = std::make_unique<juce::LV2PluginFormat>();
    if (const auto problem = findBuiltVorlo (*hosted.format, hosted.description); problem.isNotEmpty())
    {
        fail (problem);
        hosted.format.reset();
    }
    return hosted;
}

// A new instance with the layout set and, unless asked not to, prepared. Like
// every call but processing, it is made on the message thread, where the
// framework's hosting expects it (and the VST3 rules demand it).
std::unique_ptr<juce::AudioPluginInstance> createHere (Hosted& hosted, double rate, int blockSize,
                                                       int channels, bool prepare)
{
    juce::String error;
    auto instance = hosted.format->createInstanceFromDescription (hosted.description, rate, blockSize, error);
    if (instance == nullptr)
    {
        fail (hosted.name() + ": cannot create the plug-in: " + error);
        return nullptr;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!instance->setBusesLayout (layout))
    {
        fail (hosted.name() + ": layout with " + juce::String (channels) + " channel(s) refused");
        return nullptr;
    }
    instance->setRateAndBufferSizeDetails (rate, blockSize);
    if (prepare)
        instance->prepareToPlay (rate, blockSize);
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> create (Hosted& hosted, double rate, int blockSize, int channels,
                                                   bool prepare = true)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    onMessageThread ([&] { instance = createHere (hosted, rate, blockSize, channels, prepare); });
    return instance;
}

void destroy (std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    letWindowEventsSettle();
    onMessageThread (
        [&]
        {
            if (instance != nullptr)
                instance->releaseResources();
            instance.reset();
        });
}

// Stops, then starts again with a new maximum block size.
void prepareAgain (juce::AudioPluginInstance& instance, double rate, int maxBlock)
{
    letWindowEventsSettle();
    onMessageThread (
        [&]
        {
            instance.releaseResources();
            instance.prepareToPlay (rate, maxBlock);
        });
}

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
}

// The editor a user keeps open for a while, then closes, while audio runs.
class EditorWindow
{
public:
    bool isOpen() const { return editor != nullptr; }

    bool open (juce::AudioPluginInstance& instance)
    {
        onMessageThread (
            [&]
            {
                // Asking whether there is an editor already creates one in the
                // plug-in, so it belongs on the message thread too.
                if (instance.hasEditor())
                    editor.reset (instance.createEditorIfNeeded());
                if (editor != nullptr)
                {
                    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar |
                                          juce::ComponentPeer::windowHasCloseButton);
                    editor->setVisible (true);
                }
            });
        return editor != nullptr;
    }

    void close()
    {
        letWindowEventsSettle();
        onMessageThread ([&] { editor.reset(); });
    }

    ~EditorWindow()
    {
        if (isOpen())
            close();
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// One configuration played through a random session.
void play (Hosted& hosted, double rate, int channels, int blocks)
{
    const auto label =
        hosted.name() + " at " + juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)";
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // The host switches its maximum block size now and then, stopping and
    // preparing again as it must. VST3 forbids blocks beyond the prepared maximum
    // (the framework's VST3 wrapper writes past its buffers when given one), so
    // only LV2 also gets blocks longer than that.
    const int maxima[] = {512, 2048, 64};
    const auto mayExceed = hosted.name() != "VST3";

    // The framework's LV2 host embeds the plug-in's view with its X embedding
    // component, which crashes the host's message loop when it is deleted while
    // an X event for it is due (see letWindowEventsSettle); it also rebuilds the
    // view on every prepare. Three runs in four crashed that way, in the host's
    // code, so only the VST3 editor is opened here.
    const auto opensEditor = hosted.name() == "VST3";
    int maxBlock = maxima[0];
    auto instance = create (hosted, rate, maxBlock, channels);
    if (instance == nullptr)
        return;

    juce::Random random (static_cast<juce::int64> (rate) * 3 + channels);
    juce::AudioBuffer<float> buffer (channels, 2 * 2048 + 3);
    juce::MidiBuffer midi;
    std::vector<juce::MemoryBlock> saved;
    const auto parameters = instance->getParameters();
    const auto numPrograms = instance->getNumPrograms();
    auto* bypass = instance->getBypassParameter();
    bool hostBypassed = false; // for a plug-in without its own bypass parameter
    EditorWindow editor;
    int bypassToggles = 0, programChanges = 0, restores = 0, editorOpenings = 0, oversized = 0, automated = 0,
        preparations = 1;

    for (int b = 0; b < blocks; ++b)
    {
        if (b % 250 == 249)
        {
            maxBlock = maxima[static_cast<size_t> (preparations % static_cast<int> (std::size (maxima)))];
            prepareAgain (*instance, rate, maxBlock);
            ++preparations;
        }

        for (int k = random.nextInt (4); --k >= 0;)
        {
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            ++automated;
        }

        if (b % 97 == 50)
        {
            if (bypass != nullptr)
                bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
            else
                hostBypassed = !hostBypassed;
            ++bypassToggles;
        }

        // Program changes and state saves and restores come from the message
        // thread while audio runs on.
        if (b % 131 == 0)
        {
            const auto program = random.nextInt (numPrograms);
            juce::MessageManager::callAsync ([&instance, program] { instance->setCurrentProgram (program); });
            ++programChanges;
        }

        if (b % 113 == 60)
        {
            const auto pick = random.nextInt (restores + 1);
            juce::MessageManager::callAsync (
                [&instance, &saved, pick]
                {
                    juce::MemoryBlock state;
                    instance->getStateInformation (state);
                    saved.push_back (state);
                    const auto& back = saved[static_cast<size_t> (pick)];
                    instance->setStateInformation (back.getData(), static_cast<int> (back.getSize()));
                });
            ++restores;
        }

        if (b % 150 == 20 && opensEditor)
        {
            if (editor.open (*instance))
                ++editorOpenings;
            else
                fail (label + ": no editor");
        }
        else if (b % 150 == 120 && editor.isOpen())
        {
            editor.close();
        }

        const int sizes[] = {1, 2, 3, 31, maxBlock - 1, maxBlock, maxBlock + 1, 2 * maxBlock + 3};
        auto n = random.nextBool() ? sizes[random.nextInt (static_cast<int> (std::size (sizes)))]
                                   : 1 + random.nextInt (maxBlock);
        if (!mayExceed)
            n = std::min (n, maxBlock);
        oversized += n > maxBlock ? 1 : 0;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        fillNoise (block, random);
        if (hostBypassed)
            instance->processBlockBypassed (block, midi);
        else
            instance->processBlock (block, midi);
        if (!allFinite (block))
        {
            fail (label + ": non-finite output in block " + juce::String (b));
            break;
        }

        // Gives the plug-in's message-thread work (the debounced IR rebuild,
        // the editor's timers) room to happen in play.
        if (b % 40 == 0)
            juce::Thread::sleep (5);
    }

    editor.close();
    destroy (instance);
    std::printf ("%s: %d blocks (%d beyond the prepared maximum), %d preparations, %d automation changes, "
                 "%d bypass toggles, %d program changes, %d state restores, %d editor openings, %.1f s\n",
                 label.toRawUTF8(), blocks, oversized, preparations, automated, bypassToggles, programChanges,
                 restores, editorOpenings, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    std::fflush (stdout);
}

// LV2 lists parameters sorted by URI, so they are found by name in both formats.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

int programNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
            return i;
    return -1;
}

// What an instance makes of the same noise once it has come to rest: any
// debounced IR rebuild done, the engine switched, every tail silent.
std::vector<float> listen (juce::AudioPluginInstance& instance, int blockSize, int blocks)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < 80; ++b)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
        juce::Thread::sleep (b < 60 ? 10 : 0);
    }

    std::vector<float> output;
    juce::Random signal (12);
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (buffer, signal);
        instance.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return output;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

float rms (const std::vector<float>& a)
{
    double sum = 0.0;
    for (auto x : a)
        sum += static_cast<double> (x) * x;
    return static_cast<float> (std::sqrt (sum / static_cast<double> (a.size())));
}

struct RoundTripCase
{
    const char* program;
    bool deterministic; // synthetic IRs are drawn from fresh noise on every load
};

const std::pair<const char*, float> userChanges[] = {
    {"Dry/Wet", 0.8f}, {"Pre-Delay", 0.2f}, {"Shimmer", 0.3f}, {"HF Damp", 0.5f}, {"Tail Mix", 0.4f}};

// Picks a program, then changes a few parameters, playing in between so that both
// reach the plug-in (and its VST3 edit controller, through the message thread)
// before the next step, as they would in a session. It plays silence, so the
// instance is still at rest afterwards.
void setUp (juce::AudioPluginInstance& instance, const RoundTripCase& which, int blockSize)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);
    auto playAWhile = [&]
    {
        for (int b = 0; b < 20; ++b)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
            juce::Thread::sleep (10);
        }
    };

    onMessageThread ([&] { instance.setCurrentProgram (programNamed (instance, which.program)); });
    playAWhile();
    for (const auto& [name, value] : userChanges)
    {
        if (auto* parameter = parameterNamed (instance, name))
            parameter->setValueNotifyingHost (value);
        else
            fail (instance.getPluginDescription().pluginFormatName + ": no parameter " + name);
    }
    playAWhile();
}

// Sets up a program with user changes, saves, restores into two fresh instances
// and compares what they make of the same signal with what a fresh instance set
// up by hand the same way makes of it.
void roundTrip (Hosted& hosted, const RoundTripCase& which)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int blocks = 200;
    const auto label = hosted.name() + " state round trip (" + which.program + ")";

    auto original = create (hosted, rate, blockSize, 2);
    if (original == nullptr)
        return;
    setUp (*original, which, blockSize);
    juce::MemoryBlock state;
    int program = 0;
    onMessageThread (
        [&]
        {
            original->getStateInformation (state);
            program = original->getCurrentProgram();
        });
    destroy (original);

    // Restored before being prepared, as when a host reopens the project.
    std::unique_ptr<juce::AudioPluginInstance> restored[2];
    for (auto& instance : restored)
    {
        instance = create (hosted, rate, blockSize, 2, false);
        if (instance == nullptr)
            return;
        onMessageThread (
            [&]
            {
                instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                instance->prepareToPlay (rate, blockSize);
            });
    }

    auto byHand = create (hosted, rate, blockSize, 2);
    if (byHand == nullptr)
        return;
    setUp (*byHand, which, blockSize);
    // The shimmer's pitch shifter runs on through silence; stopping and starting
    // again puts it where the restored instances start. (The framework's VST3 host
    // skips a second prepare at the same settings without the release.)
    prepareAgain (*byHand, rate, blockSize);

    const auto reference = listen (*byHand, blockSize, blocks);
    const auto first = listen (*restored[0], blockSize, blocks);
    const auto second = listen (*restored[1], blockSize, blocks);
    const auto between = largestDifference (first, second);
    const auto fromReference = largestDifference (reference, first);
    const auto levelRatio = rms (first) / rms (reference);

    std::printf ("%s: largest difference %g between the restored instances, %g from one set up by hand; "
                 "level %.3f of its level (RMS %.4f)\n",
                 label.toRawUTF8(), static_cast<double> (between), static_cast<double> (fromReference),
                 static_cast<double> (levelRatio), static_cast<double> (rms (reference)));
    std::fflush (stdout);

    for (auto& instance : restored)
    {
        // The framework's LV2 host keeps the current program on its own side and
        // cannot learn it from a restored state, so only VST3 reports it back.
        if (hosted.name() == "VST3" && instance->getCurrentProgram() != program)
            fail (label + ": program " + juce::String (instance->getCurrentProgram()) + " instead of " +
                  juce::String (program));
        for (const auto& [name, value] : userChanges)
            if (auto* parameter = parameterNamed (*instance, name))
                if (std::abs (parameter->getValue() - value) > 1.0e-6f)
                    fail (label + ": " + name + " is " + juce::String (parameter->getValue()) +
                          " instead of " + juce::String (value));
    }

    if (which.deterministic)
    {
        if (!(fromReference < 1.0e-4f))
            fail (label + ": the restored instance sounds different");
    }
    else if (!(levelRatio > 0.7f && levelRatio < 1.4f))
    {
        fail (label + ": the restored instance plays at another level");
    }

    for (auto& instance : restored)
        destroy (instance);
    destroy (byHand);
}

void runAll (const Options& options)
{
    for (const auto& formatName : options.formats)
    {
        auto hosted = find (formatName);
        if (hosted.format == nullptr)
            continue;

        for (const auto rate : options.rates)
            for (const auto channels : options.channels)
                if (channels == 2 || formatName != "LV2")
                    play (hosted, rate, channels, options.blocks);

        for (const auto& which : {RoundTripCase{"BIG TUBE", true}, RoundTripCase{"PLATE", false}})
            roundTrip (hosted, which);
    }
}

Options parse (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto list =
            juce::StringArray::fromTokens (arg.fromFirstOccurrenceOf ("=", false, false), ",", {});
        if (arg.startsWith ("--formats="))
            options.formats = list;
        else if (arg.startsWith ("--rates="))
        {
            options.rates.clear();
            for (const auto& rate : list)
                options.rates.add (rate.getDoubleValue());
        }
        else if (arg.startsWith ("--channels="))
        {
            options.channels.clear();
            for (const auto& channels : list)
                options.channels.add (channels.getIntValue());
        }
        else
            options.blocks = juce::jmax (1, arg.getIntValue());
    }
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    // What a DAW does before anything touches X (the framework does it only for
    // its own applications): the host and each plug-in's copy of the framework
    // talk to X from their own threads, and an X error (a bare X server lacks
    // atoms a window manager would have created) must not end the session, which
    // Xlib's default handler does.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // An installed copy in the user's plug-in folder would shadow the LV2 bundle
    // under test (same URI), so the session starts from an empty home.
    juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);

    const auto options = parse (argc, argv);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The host's own thread plays and restores; the message thread stays free
        // for the editor and the plug-in's timers, as in a DAW.
        std::thread host (
            [&]
            {
                runAll (options);
                juce::MessageManager::callAsync (
                    [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            });
        juce::MessageManager::getInstance()->runDispatchLoop();
        host.join();
    }

    std::printf ("%s in %.1f s\n", failures == 0 ? "PASSED" : "FAILED",
                 (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    return failures == 0 ? 0 : 1;
}
