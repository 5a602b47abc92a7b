// State calls: how long a host waits for Vorlo to save and restore a custom
// IR, and how much memory a save needs.

#include "Bench.h"
#include "ComponentState.h"
#include "Measure.h"
#include "Subjects.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double median (std::vector<double> ms)
{
    if (ms.empty())
        return -1.0;
    std::sort (ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A call's times with the heap holding the blocks an earlier call of the same
// kind freed (as a host's repeated saves find it), and with every page fresh
// (as the first save of a session finds it), and the memory it needed.
struct Timings
{
    std::vector<double> warm, fresh;
    double peakExtraBytes = 0.0;

    double best() const { return warm.empty() ? -1.0 : *std::min_element (warm.begin(), warm.end()); }
};

double millisecondsOf (const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// A restore installs the IR and leaves its rebuild to the plug-in's
// message thread after a quiet interval; the next call waits until that is done
// so the rebuild does not compete for the cores with what is timed.
void letRebuildFinish (juce::AudioPluginInstance& instance, double irSeconds)
{
    pumpMessages (300 + static_cast<int> (30.0 * irSeconds));
    // The audio thread takes the new engine over and hands the old one back.
    warmUp (instance, makeNoise (block, 1), block, rate, 0.1, 0.05);
    pumpMessages (100);
}

struct Measured
{
    double seconds;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock componentData, hostData;
};

// One pass over the four calls. Warm: one call first, untimed, then the timed
// ones. Fresh: the heap's free memory goes back to the system before each call,
// so every page it touches is mapped anew and counts in its peak memory.
void measure (Measured& s, std::map<juce::String, Timings>& results, int repeats, bool fresh)
{
    auto& instance = *s.instance;
    auto run = [&] (const juce::String& name, const std::function<double()>& call, bool restores)
    {
        auto& timings = results[name];
        for (int r = fresh ? 1 : 0; r <= repeats; ++r)
        {
            if (fresh)
                malloc_trim (0);
            const auto before = memoryUse().residentBytes;
            resetPeakResident();
            const auto ms = call();
            if (fresh)
            {
                timings.fresh.push_back (ms);
                timings.peakExtraBytes = juce::jmax (timings.peakExtraBytes, peakResidentBytes() - before);
            }
            else if (r > 0)
            {
                timings.warm.push_back (ms);
            }
            if (restores)
                letRebuildFinish (instance, s.seconds);
        }
    };

    run (
        "save", [&] { return ComponentState::timedSave (instance, s.componentData); }, false);
    run (
        "host_save", [&] { return millisecondsOf ([&] { instance.getStateInformation (s.hostData); }); },
        false);
    run (
        "restore", [&] { return ComponentState::timedRestore (instance, s.componentData); }, true);
    run (
        "host_restore",
        [&]
        {
            return millisecondsOf (
                [&] {
                    instance.setStateInformation (s.hostData.getData(),
                                                  static_cast<int> (s.hostData.getSize()));
                });
        },
        true);
}

int describe (const Arguments& args)
{
    Subject subject;
    if (!parseSubject (args.get ("subject", ""), subject))
        return 2;
    PluginLoader loader (args.get ("vst3", {}));
    juce::String error;
    auto instance = loader.create (subject, rate, block, error);
    if (instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }
    instance->prepareToPlay (rate, block);
    if (args.values.containsKey ("response"))
        configure (subject, *instance, 0, juce::File (args.get ("response", "")), error);
    if (args.values.containsKey ("program"))
        instance->setCurrentProgram (args.get ("program", "0").getIntValue());
    for (int p = 0; p < instance->getNumPrograms(); ++p)
        std::cout << "program " << p << ": " << instance->getProgramName (p) << "\n";
    warmUp (*instance, makeNoise (48000, 1), block, rate, 1.0, 1.0);
    {
        auto noise = makeNoise (block, 5);
        juce::MidiBuffer midi;
        instance->processBlock (noise, midi);
        std::cout << "output rms of a noise block: " << noise.getRMSLevel (0, 0, block) << "\n";
    }
    std::cout << describeState (*instance) << "response level: " << irLevel (*instance, block, rate)
              << std::endl;
    return 0;
}
} // namespace

int runState (const Arguments& args)
{
    if (!args.values.containsKey ("csv"))
        return describe (args);

    const juce::File csv (args.get ("csv", "state.csv"));
    const auto repeats = juce::jmax (1, args.get ("repeats", "5").getIntValue());
    PluginLoader loader (args.get ("vst3", {}));

    std::vector<Measured> subjects;
    for (auto seconds : args.list ("seconds", "1,24,60"))
    {
        juce::String error;
        Measured s{seconds, loader.create (Subject::vorlo, rate, block, error), {}, {}};
        if (s.instance == nullptr)
        {
            std::cerr << error << "\n";
            return 1;
        }
        s.instance->prepareToPlay (rate, block);
        const auto data = vorloHostState (BenchStates::plainCustom (BenchStates::probeIR (seconds, 1.0f)));
        s.instance->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        letRebuildFinish (*s.instance, seconds);
        subjects.push_back (std::move (s));
    }

    std::vector<std::map<juce::String, Timings>> results (subjects.size());
    for (size_t i = 0; i < subjects.size(); ++i)
        measure (subjects[i], results[i], repeats, false);

    // After the warm timings: returning the heap's free memory makes the calls
    // after it slower, as every page they use is faulted in afresh.
    for (size_t i = 0; i < subjects.size(); ++i)
        measure (subjects[i], results[i], repeats, true);

    for (size_t i = 0; i < subjects.size(); ++i)
    {
        for (const auto& [call, timings] : results[i])
        {
            const auto bytes = call.startsWith ("host") ? subjects[i].hostData.getSize()
                                                        : subjects[i].componentData.getSize();
            const auto line = juce::String (subjects[i].seconds, 1) + "," + call + "," +
                              juce::String (timings.best(), 2) + "," +
                              juce::String (median (timings.warm), 2) + "," +
                              juce::String (median (timings.fresh), 2) + "," +
                              juce::String (timings.peakExtraBytes / 1.0e6, 2) + "," +
                              juce::String (static_cast<double> (bytes) / 1.0e6, 2);
            appendLine (csv, "seconds,call,best_ms,median_ms,fresh_ms,peak_extra_mb,state_mb", line);
            std::cout << line << std::endl;
        }
    }
    return 0;
}
