// Counts heap allocations, frees and lock acquisitions during a host's whole
// process call into the built VST3 and LV2 bundles: the plug-in's own code, the
// framework's plug-in wrapper around it and the way each format hands over the
// parameter changes a host sends with a block.
//
// Only calls made with the plug-in's module on the stack count; the host's own
// work around the call is not ours. A block without parameter changes must cost
// nothing. A block that carries changes may take the framework's
// parameter-listener locks (one or two per change, uncontended, inside the
// framework's notification; see docs/reliability.md), and nothing else.
//
// The LV2 bundle's control-port plug-in is driven the same way, its program
// port included, and is activated afresh now and then with values changed in
// between (a host prepares again before it plays on): the work those values ask
// for (a program, a response to rebuild) is done in the activation, never in a
// block.
//
// A loaded VST3 instance left idle (no editor, nothing played) must also let
// the machine sleep: none of the process's threads may wake more than a few
// dozen times a second, where a thread that polls its messages every
// millisecond wakes hundreds of times.

#include "../host/BuiltBundle.h"
#include "../support/MessageLoop.h"
#include "AllocationWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int warmUpBlocks = 200;
constexpr int watchedBlocks = 4000;
constexpr int locksPerChange = 2;
constexpr long idleWakeUpsPerSecond = 100;

// Context switches of each of the process's threads so far, by thread id.
std::map<std::string, long> wakeUps()
{
    std::map<std::string, long> counts;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream status (task.path() / "status");
        long total = 0;
        for (std::string line; std::getline (status, line);)
            if (line.find ("ctxt_switches:") != std::string::npos)
                total += std::stol (line.substr (line.find (':') + 1));
        counts[task.path().filename().string()] = total;
    }
    return counts;
}

struct BusiestThread
{
    long wakeUps = 0;
    std::string name;
};

// The thread that woke most during a second in which the host does nothing.
BusiestThread busiestIdleThread()
{
    const auto before = wakeUps();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    BusiestThread busiest;
    for (const auto& [thread, count] : wakeUps())
    {
        const auto start = before.find (thread);
        const auto woke = count - (start != before.end() ? start->second : 0);
        if (woke > busiest.wakeUps)
        {
            std::ifstream comm ("/proc/self/task/" + thread + "/comm");
            busiest = {woke, {}};
            std::getline (comm, busiest.name);
        }
    }
    return busiest;
}

constexpr int blocksBetweenActivations = 500;

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format,
                                                 const juce::String& formatName, const juce::String& lv2Uri)
{
    juce::PluginDescription description;
    if (const auto problem = findBuiltVorlo (format, description, lv2Uri); problem.isNotEmpty())
    {
        std::printf ("%s\n", problem.toRawUTF8());
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        std::printf ("%s: %s\n", formatName.toRawUTF8(), error.toRawUTF8());
    return instance;
}

// With `controlPorts`, the program is one of the plug-in's own ports, changed
// like the others, and the instance is activated again every so often.
bool check (juce::AudioPluginFormat& format, const juce::String& formatName, const char* moduleName,
            const juce::String& lv2Uri = VORLO_LV2_URI, bool controlPorts = false)
{
    auto instance = load (format, formatName, lv2Uri);
    if (instance == nullptr)
    {
        std::printf ("%s: the bundle did not load\n", formatName.toRawUTF8());
        return false;
    }

    const auto quietName = formatName + " process call without parameter changes";
    const auto changeName = formatName + " process call carrying parameter changes";
    Region quiet (quietName.toRawUTF8(), moduleName), carrying (changeName.toRawUTF8(), moduleName);

    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (3);
    auto& parameters = instance->getParameters();
    int changes = 0;
    int activations = 0;
    // Values set while inactive reach the plug-in with the host's next block.
    int changesSetInactive = 0;

    for (int b = 0; b < warmUpBlocks + watchedBlocks; ++b)
    {
        if (controlPorts && b % blocksBetweenActivations == blocksBetweenActivations - 1)
        {
            instance->releaseResources();
            for (changesSetInactive = 0; changesSetInactive < 3; ++changesSetInactive)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            instance->prepareToPlay (sampleRate, blockSize);
            ++activations;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.3f * (random.nextFloat() - 0.5f));

        // Automation in bursts, one parameter a block, as a host plays it back.
        // The bypass and program parameters are the framework's, not ours; the
        // control-port plug-in's program is a port of its own.
        const auto carriesChange = b % 8 < 3 || changesSetInactive > 0;
        if (b >= warmUpBlocks)
            changes += changesSetInactive;
        changesSetInactive = 0;
        if (b % 8 < 3)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            if (parameter != instance->getBypassParameter() &&
                (controlPorts || !parameter->getName (64).startsWith ("Program")))
            {
                parameter->setValueNotifyingHost (random.nextFloat());
                changes += b >= warmUpBlocks ? 1 : 0;
            }
        }

        if (b < warmUpBlocks)
        {
            instance->processBlock (buffer, midi);
            // Lets the debounced IR rebuild of the changes land in play.
            runMessageLoopFor (1);
            continue;
        }

        {
            const Watch watch (carriesChange ? carrying : quiet);
            instance->processBlock (buffer, midi);
        }
        if (b % 64 == 0)
            runMessageLoopFor (1);
    }
    instance->releaseResources();
    // The framework's LV2 host runs a worker thread of its own that wakes every
    // millisecond, which would hide the plug-in's threads; its VST3 host has none.
    const auto idle = formatName == "VST3" ? busiestIdleThread() : BusiestThread{};

    printRegion (quiet);
    printRegion (carrying);
    std::printf ("%s: %d parameter changes delivered in %d blocks, %d activations\n", formatName.toRawUTF8(),
                 changes, watchedBlocks, activations);
    if (formatName == "VST3")
        std::printf ("%s: the busiest thread (%s) woke %ld times in an idle second\n", formatName.toRawUTF8(),
                     idle.name.c_str(), idle.wakeUps);

    // On the control-port plug-in a value that arrives while a program loads
    // waits for it and is applied in a later block, which may carry no change
    // of its own: there the changes' locks are counted over all blocks.
    const auto quietLocksAllowed = controlPorts ? locksPerChange * changes - carrying.locks : 0;
    return idle.wakeUps <= idleWakeUpsPerSecond && quiet.allocations == 0 && quiet.frees == 0 &&
           quiet.locks <= quietLocksAllowed && carrying.allocations == 0 && carrying.frees == 0 &&
           carrying.locks <= locksPerChange * changes;
}
} // namespace

int main()
{
    prepareAllocationWatch();
    juce::ScopedJuceInitialiser_GUI juce;

    // A copy installed in the user's plug-in folder would shadow the LV2 bundle
    // under test (same URI), so the search starts from an empty home.
    juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const auto vst3Clean = check (vst3, "VST3", "Vorlo.vst3/");
    const auto lv2Clean = check (lv2, "LV2", "Vorlo.lv2/");
    const auto portsClean = check (lv2, "LV2 (control ports)", "Vorlo.lv2/", VORLO_LV2_PORTS_URI, true);

    const auto passed = vst3Clean && lv2Clean && portsClean;
    std::printf ("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
