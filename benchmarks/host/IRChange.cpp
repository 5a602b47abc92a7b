// IR changes: how long until a new IR is heard, how long the host's
// call and the plug-in's message thread are held up by it, and whether a save
// made during a rebuild waits for it.
//
// Two instances play the same noise in real time on one audio thread; only one
// of them gets the change. They play bit for bit the same until the new IR
// starts fading in, so the first output sample where they part is the moment it
// is heard, whatever the IR and the program's other settings.

#include "Bench.h"
#include "ComponentState.h"
#include "FactoryPresets.h"
#include "IRExport.h"
#include "Measure.h"
#include "Subjects.h"
#include "state/StateProperties.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
// −60 dBFS: far above the instances' rounding differences, far below what the
// first milliseconds of a cross-fade between two IRs change.
constexpr float audibleDifference = 1.0e-3f;
// The plug-in's threads keep the name of the process: the framework names its
// message thread more than a thread name can hold, and the plug-in's own threads
// are not named.
const juce::String pluginThreadName{"vorlo-bench"};

// The plug-in's message thread and its other threads. The framework's message
// thread waits for its messages in poll(2) (unpatched, it polls its queue and
// sleeps a millisecond at a time); the plug-in's own threads wait on futexes.
struct PluginThreads
{
    int messageThread = -1;
    std::vector<int> others;
};

PluginThreads findPluginThreads()
{
    PluginThreads threads;
    const auto ids = findThreads (pluginThreadName);
    std::vector<int> seenWaiting (ids.size(), 0);
    for (int look = 0; look < 20; ++look)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            seenWaiting[i] += waitsInSleepOrPoll (ids[i]) ? 1 : 0;
        pumpMessages (5);
    }
    const auto most = std::max_element (seenWaiting.begin(), seenWaiting.end());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (most != seenWaiting.end() && i == static_cast<size_t> (most - seenWaiting.begin()))
            threads.messageThread = ids[i];
        else
            threads.others.push_back (ids[i]);
    }
    return threads;
}

// Watches on the plug-in's message thread and on its other threads, where a
// rebuild may run.
struct Watches
{
    explicit Watches (const PluginThreads& threads) : message (threads.messageThread)
    {
        for (auto id : threads.others)
            others.push_back (std::make_unique<BusyWatch> (id));
    }

    double othersBusyForMs() const
    {
        double ms = 0.0;
        for (const auto& watch : others)
            ms = juce::jmax (ms, watch->busyForMs());
        return ms;
    }

    // However the plug-in spreads its work, a rebuild keeps one of them busy.
    double anyBusyForMs() const { return juce::jmax (message.busyForMs(), othersBusyForMs()); }

    double othersLongestMs() const
    {
        double ms = 0.0;
        for (const auto& watch : others)
            ms = juce::jmax (ms, watch->longestMs());
        return ms;
    }

    BusyWatch message;
    std::vector<std::unique_ptr<BusyWatch>> others;
};

class TwinAudio : public juce::Thread
{
public:
    TwinAudio (juce::AudioPluginInstance& changedIn, juce::AudioPluginInstance& twinIn, int block)
        : juce::Thread ("bench audio"), changed (changedIn), twin (twinIn), blockSize (block)
    {
    }

    void run() override
    {
        const auto input = makeNoise (1 << 18, 11);
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / rate));
        auto deadline = std::chrono::steady_clock::now();

        while (!threadShouldExit())
        {
            const auto first = position.load();
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto x =
                        input.getSample (channel, static_cast<int> ((first + i) % input.getNumSamples()));
                    a.setSample (channel, i, x);
                    b.setSample (channel, i, x);
                }

            changed.processBlock (a, midi);
            twin.processBlock (b, midi);

            const auto armed = armedAt.load();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto difference = juce::jmax (std::abs (a.getSample (0, i) - b.getSample (0, i)),
                                                    std::abs (a.getSample (1, i) - b.getSample (1, i)));
                if (armed < 0 || first + i < armed)
                    differenceBefore = juce::jmax (differenceBefore.load(), difference);
                else if (difference > audibleDifference && firstDifference.load() < 0)
                    firstDifference = first + i;
            }
            position = first + blockSize;

            // A late block is made up for straight away, so the samples played
            // keep up with the wall clock the latency is read against.
            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }

    juce::AudioPluginInstance& changed;
    juce::AudioPluginInstance& twin;
    const int blockSize;
    std::atomic<juce::int64> position{0}, armedAt{-1}, firstDifference{-1};
    std::atomic<float> differenceBefore{0.0f};
};

double cpuMs (const std::vector<std::pair<juce::String, double>>& before,
              const std::vector<std::pair<juce::String, double>>& after,
              const std::function<bool (const juce::String&)>& counts)
{
    double total = 0.0;
    for (const auto& [thread, ns] : after)
    {
        if (!counts (thread))
            continue;
        auto previous = 0.0;
        for (const auto& [t, n] : before)
            if (t == thread)
                previous = n;
        total += ns - previous;
    }
    return total * 1.0e-6;
}

struct Change
{
    juce::String kind, what;
    double irSeconds;
    juce::ValueTree initial;
    // The host's call, timed; returns its milliseconds.
    std::function<double (juce::AudioPluginInstance&)> call;
    // Called every few milliseconds after the call until the change is heard.
    std::function<void (juce::AudioPluginInstance&, const Watches&)> meanwhile;
};

struct Outcome
{
    double latencyMs = -1.0, callMs = 0.0, hostLongestMs = 0.0, longestBusyMs = 0.0, othersLongestMs = 0.0,
           offAudioMs = 0.0, messageThreadMs = 0.0;
    float differenceBefore = 0.0f;
};

bool measure (PluginLoader& loader, int block, const Change& change, Outcome& outcome)
{
    std::unique_ptr<juce::AudioPluginInstance> changed, twin;
    for (auto* instance : {&changed, &twin})
    {
        juce::String error;
        *instance = loader.create (Subject::vorlo, rate, block, error);
        if (*instance == nullptr)
        {
            std::cerr << error << "\n";
            return false;
        }
        const auto data = vorloHostState (change.initial);
        (*instance)->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        // Within the quiet interval: the preparation builds the restored
        // IR itself and no rebuild is left owing.
        (*instance)->setRateAndBufferSizeDetails (rate, block);
        (*instance)->prepareToPlay (rate, block);
    }

    TwinAudio audio (*changed, *twin, block);
    audio.startThread (juce::Thread::Priority::highest);
    pumpMessages (800);
    audio.differenceBefore = 0.0f;
    pumpMessages (300);

    const auto threads = findPluginThreads();
    {
        Watches watches (threads);
        const auto before = threadCpuTimes();
        audio.armedAt = audio.position.load();
        outcome.callMs = change.call (*changed);

        // The framework's host passes some calls on from its own message loop,
        // so the host's thread is held up by the longest of its messages as well.
        outcome.hostLongestMs = outcome.callMs;
        for (int waited = 0; waited < 15000 && audio.firstDifference.load() < 0; waited += 2)
        {
            if (change.meanwhile)
                change.meanwhile (*changed, watches);
            outcome.hostLongestMs = juce::jmax (outcome.hostLongestMs, pumpMessages (2));
        }
        outcome.hostLongestMs = juce::jmax (outcome.hostLongestMs, pumpMessages (300));
        const auto after = threadCpuTimes();
        outcome.longestBusyMs = watches.message.longestMs();
        outcome.othersLongestMs = watches.othersLongestMs();
        outcome.offAudioMs =
            cpuMs (before, after, [] (const juce::String& t) { return !t.startsWith ("bench"); });
        const auto messageThreadName = pluginThreadName + " [" + juce::String (threads.messageThread) + "]";
        outcome.messageThreadMs =
            cpuMs (before, after, [&] (const juce::String& t) { return t == messageThreadName; });
    }
    audio.stopThread (2000);

    outcome.differenceBefore = audio.differenceBefore.load();
    const auto heard = audio.firstDifference.load();
    outcome.latencyMs =
        heard >= 0 ? 1000.0 * static_cast<double> (heard - audio.armedAt.load()) / rate : -1.0;
    if (heard < 0 || outcome.differenceBefore > audibleDifference * 0.1f)
        std::cerr << change.kind << " " << change.what << ": first difference at " << heard
                  << ", largest difference before the change " << outcome.differenceBefore << "\n";
    return true;
}

double secondsOf (int program)
{
    return IRExport::shapedIR (program, rate).getNumSamples() / rate;
}

// What the plug-in's VST3 component receives for a state: the framework host
// takes it out of the XML and base-64 wrapping it stores around it.
juce::MemoryBlock componentData (const juce::ValueTree& state)
{
    juce::MemoryBlock data;
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, data);
    return data;
}
} // namespace

int runChange (const Arguments& args)
{
    const juce::File csv (args.get ("csv", "change.csv"));
    const auto block = args.get ("block", "128").getIntValue();
    PluginLoader loader (args.get ("vst3", {}));

    std::vector<Change> changes;
    for (auto seconds : args.list ("seconds", "1,24,60"))
    {
        auto next = std::make_shared<juce::MemoryBlock> (
            componentData (BenchStates::plainCustom (BenchStates::probeIR (seconds, -1.0f))));
        changes.push_back ({"custom",
                            juce::String (seconds, 1) + "s",
                            seconds,
                            BenchStates::plainCustom (BenchStates::probeIR (seconds, 1.0f)),
                            [next] (juce::AudioPluginInstance& i)
                            { return ComponentState::timedRestore (i, *next); },
                            {}});
    }

    // From a custom IR with the program's own values to the program: only
    // the IR changes. The state names another program as the current one,
    // since selecting the current program again changes nothing.
    const auto shortProbe = BenchStates::probeIR (1.0, 1.0f);
    const auto customWithValuesOf = [&shortProbe] (int program)
    {
        auto state = BenchStates::program (program, &shortProbe);
        state.setProperty (StateProperties::currentPreset, (program + 1) % kNumPresets, nullptr);
        return state;
    };
    for (auto programValue : args.list ("programs", "0,1,2,3,4,5,6,7,8,9,10"))
    {
        const auto program = static_cast<int> (programValue);
        changes.push_back ({"program",
                            kPresets[static_cast<size_t> (program)].name,
                            secondsOf (program),
                            customWithValuesOf (program),
                            [program] (juce::AudioPluginInstance& i)
                            {
                                const auto start = std::chrono::steady_clock::now();
                                i.setCurrentProgram (program);
                                return std::chrono::duration<double, std::milli> (
                                           std::chrono::steady_clock::now() - start)
                                    .count();
                            },
                            {}});
    }
    for (auto programValue : args.list ("restores", "0,7,10"))
    {
        const auto program = static_cast<int> (programValue);
        auto next =
            std::make_shared<juce::MemoryBlock> (componentData (BenchStates::program (program, nullptr)));
        changes.push_back ({"restore",
                            kPresets[static_cast<size_t> (program)].name,
                            secondsOf (program),
                            customWithValuesOf (program),
                            [next] (juce::AudioPluginInstance& i)
                            { return ComponentState::timedRestore (i, *next); },
                            {}});
    }

    // A save while the longest IR is being rebuilt: once the plug-in's
    // message thread has been busy for a while, the host's thread saves.
    struct SaveDuringRebuild
    {
        double ms = -1.0, cpuMs = 0.0, rebuildElapsedMs = 0.0;
        long sleeps = 0;
        bool rebuildStillRunning = false;
    };
    auto save = std::make_shared<SaveDuringRebuild>();
    {
        const auto longest = args.list ("seconds", "1,24,60").back();
        auto next = std::make_shared<juce::MemoryBlock> (
            componentData (BenchStates::plainCustom (BenchStates::probeIR (longest, -1.0f))));
        changes.push_back ({"save during rebuild", juce::String (longest, 1) + "s", longest,
                            BenchStates::plainCustom (BenchStates::probeIR (longest, 1.0f)),
                            [next] (juce::AudioPluginInstance& i)
                            { return ComponentState::timedRestore (i, *next); },
                            [save] (juce::AudioPluginInstance& i, const Watches& watches)
                            {
                                const auto busyBefore = watches.anyBusyForMs();
                                if (save->ms >= 0.0 || busyBefore < 20.0)
                                    return;
                                juce::MemoryBlock data;
                                const auto before = threadUse();
                                save->ms = ComponentState::timedSave (i, data);
                                const auto after = threadUse();
                                save->cpuMs = after.cpuMs - before.cpuMs;
                                save->sleeps = after.sleeps - before.sleeps;
                                save->rebuildElapsedMs = busyBefore;
                                save->rebuildStillRunning = watches.anyBusyForMs() > busyBefore;
                            }});
    }

    for (const auto& change : changes)
    {
        Outcome outcome;
        if (!measure (loader, block, change, outcome))
            return 1;
        // For the save during a rebuild: the save's own time, how far the rebuild
        // had gone when it started and whether the rebuild was still under way
        // when it returned.
        const auto isSave = change.meanwhile != nullptr;
        const auto line =
            change.kind + "," + change.what + "," + juce::String (change.irSeconds, 2) + "," +
            juce::String (outcome.latencyMs, 1) + "," + juce::String (outcome.callMs, 1) + "," +
            juce::String (outcome.hostLongestMs, 1) + "," + juce::String (outcome.longestBusyMs, 1) + "," +
            juce::String (outcome.othersLongestMs, 1) + "," + juce::String (outcome.offAudioMs, 1) + "," +
            juce::String (outcome.messageThreadMs, 1) + "," +
            (isSave ? juce::String (save->ms, 1) + "," + juce::String (save->cpuMs, 1) + "," +
                          juce::String (save->sleeps) + "," + juce::String (save->rebuildElapsedMs, 1) + "," +
                          (save->rebuildStillRunning ? "1" : "0")
                    : juce::String (",,,,")) +
            "," + juce::String (outcome.differenceBefore, 7);
        appendLine (
            csv,
            "kind,what,seconds,latency_ms,call_ms,host_thread_longest_ms,message_thread_longest_ms,"
            "other_threads_longest_ms,"
            "off_audio_cpu_ms,message_thread_cpu_ms,save_ms,save_cpu_ms,save_sleeps,save_rebuild_elapsed_ms,"
            "save_rebuild_still_running,difference_before",
            line);
        std::cout << line << std::endl;
    }
    return 0;
}
