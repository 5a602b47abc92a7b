// vorlo-bench: hosts Vorlo and its peers the way a DAW does and measures what
// they cost. Run without arguments for the usage text; scripts/bench.sh drives
// it and turns its CSV output into docs/benchmarks.md.

#include "FactoryPresets.h"
#include "Measure.h"
#include "ResponseExport.h"
#include "Subjects.h"
#include "state/CustomIRState.h"

#include <atomic>
#include <chrono>
#include <iostream>

namespace
{
juce::String usage()
{
    return "usage:\n"
           "  vorlo-bench export --responses DIR [--rates 44100,48000]\n"
           "  vorlo-bench load --subject vorlo|lsp|x42|dragonfly --responses DIR --csv FILE\n"
           "              [--programs 0,..,10] [--rates 44100,48000] [--blocks 32,64,..,1024]\n"
           "              [--seconds 3] [--repeats 3] [--warmup 1.0]\n"
           "  vorlo-bench change --csv FILE [--block 128]\n"
           "  vorlo-bench state --subject NAME [--response WAV]\n"
           "load, change and state take --vst3 BUNDLE to measure another build of Vorlo.\n";
}

struct Arguments
{
    juce::StringPairArray values;
    juce::String mode;

    juce::String get (const juce::String& key, const juce::String& fallback) const
    {
        return values.containsKey (key) ? values[key] : fallback;
    }

    std::vector<double> list (const juce::String& key, const juce::String& fallback) const
    {
        std::vector<double> numbers;
        for (const auto& item : juce::StringArray::fromTokens (get (key, fallback), ",", ""))
            numbers.push_back (item.getDoubleValue());
        return numbers;
    }
};

bool parse (const juce::StringArray& args, Arguments& parsed)
{
    if (args.isEmpty())
        return false;
    parsed.mode = args[0];
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        if (!args[i].startsWith ("--"))
            return false;
        parsed.values.set (args[i].substring (2), args[i + 1]);
    }
    return args.size() % 2 == 1;
}

void appendLine (const juce::File& csv, const juce::String& header, const juce::String& line)
{
    if (!csv.existsAsFile())
        csv.appendText (header + "\n");
    csv.appendText (line + "\n");
}

double secondsOf (const juce::File& wavFile)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (wavFile.createInputStream().release(), true));
    return reader != nullptr ? static_cast<double> (reader->lengthInSamples) / reader->sampleRate : 0.0;
}

int runExport (const Arguments& args)
{
    const juce::File folder (args.get ("responses", ""));
    for (auto rate : args.list ("rates", "44100,48000"))
    {
        juce::String error;
        if (!ResponseExport::exportAll (folder, rate, error))
        {
            std::cerr << error << "\n";
            return 1;
        }
    }
    std::cout << "responses written to " << folder.getFullPathName() << "\n";
    return 0;
}

int runLoad (const Arguments& args)
{
    Subject subject;
    if (!parseSubject (args.get ("subject", ""), subject))
    {
        std::cerr << usage();
        return 2;
    }

    const juce::File responses (args.get ("responses", ""));
    const juce::File csv (args.get ("csv", "bench.csv"));
    const auto seconds = args.get ("seconds", "3").getDoubleValue();
    const auto repeats = juce::jmax (1, args.get ("repeats", "3").getIntValue());
    const auto warmupSeconds = args.get ("warmup", "1.0").getDoubleValue();
    // Dragonfly has no response, so one pass stands for every program.
    const auto programs = subject == Subject::dragonfly ? std::vector<double>{0.0}
                                                        : args.list ("programs", "0,1,2,3,4,5,6,7,8,9,10");
    const auto input = makeNoise (1 << 18, 7);

    PluginLoader loader (args.get ("vst3", {}));
    for (auto rate : args.list ("rates", "44100,48000"))
    {
        for (auto programValue : programs)
        {
            const auto program = static_cast<int> (programValue);
            const auto response = ResponseExport::fileFor (responses, program, rate);
            const auto responseSeconds = subject == Subject::dragonfly ? 0.0 : secondsOf (response);

            for (auto blockValue : args.list ("blocks", "32,64,128,256,512,1024"))
            {
                const auto block = static_cast<int> (blockValue);
                juce::String error;
                auto instance = loader.create (subject, rate, block, error);
                if (instance == nullptr)
                {
                    std::cerr << error << "\n";
                    return 1;
                }

                instance->setRateAndBufferSizeDetails (rate, block);
                instance->prepareToPlay (rate, block);

                // After preparing: the peers' LV2 instances are only active then,
                // and LSP ignores a restored file while inactive.
                if (!configure (subject, *instance, program, response, error))
                {
                    std::cerr << error << "\n";
                    return 1;
                }
                // Long enough for the engine to have prepared the response on its
                // own thread and to have faded it in.
                warmUp (*instance, input, block, rate, warmupSeconds + responseSeconds * 0.05, 1.0);

                // Proof that the response is in force (a peer that failed to load
                // its file would look very cheap).
                const auto level = responseLevel (*instance, block, rate);

                LoadFigures best{1.0e9, 1.0e9, 1.0e9};
                for (int r = 0; r < repeats; ++r)
                {
                    const auto figures = measureLoad (*instance, input, block, rate, seconds);
                    best.averageLoad = juce::jmin (best.averageLoad, figures.averageLoad);
                    best.worstBlock = juce::jmin (best.worstBlock, figures.worstBlock);
                    best.processLoad = juce::jmin (best.processLoad, figures.processLoad);
                }

                const auto line =
                    juce::String (subjectName (subject)) + "," + juce::String (program) + "," +
                    juce::String (juce::roundToInt (rate)) + "," + juce::String (block) + "," +
                    juce::String (best.averageLoad, 3) + "," + juce::String (best.worstBlock, 3) + "," +
                    juce::String (best.processLoad, 3) + "," + juce::String (instance->getLatencySamples()) +
                    "," + juce::String (responseSeconds, 3) + "," + juce::String (level, 7);
                appendLine (csv,
                            "subject,program,rate,block,avg_load,worst_block,process_load,latency,ir_seconds,"
                            "response_level",
                            line);
                std::cout << line << std::endl;

                instance->releaseResources();

                // A convolver that stays silent never got the response; measuring
                // the rest of the matrix would only time an idle plug-in.
                if (level == 0.0 && subject != Subject::vorlo && subject != Subject::dragonfly)
                {
                    std::cerr << subjectName (subject) << ": no response in force, skipping the rest\n";
                    return 0;
                }
            }
        }
    }
    return 0;
}

//==============================================================================
// Response change: how long until a new response is heard, and what the change
// costs off the audio thread.

constexpr double probeRate = 48000.0;
constexpr int clickPeriod = 480; // one click every 10 ms

// A response whose first sample is +1 or -1 followed by a quiet decaying tail of
// the given length: the sign of the output at each click tells which one plays.
juce::AudioBuffer<float> probeResponse (double seconds, float sign)
{
    const auto length = juce::jmax (1, static_cast<int> (seconds * probeRate));
    juce::AudioBuffer<float> ir (2, length);
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* x = ir.getWritePointer (channel);
        for (int i = 0; i < length; ++i)
            x[i] = 0.001f * (random.nextFloat() - 0.5f) *
                   std::exp (-6.9f * static_cast<float> (i) / static_cast<float> (length));
        x[0] = sign;
    }
    return ir;
}

juce::ValueTree probeState (const juce::AudioBuffer<float>& ir)
{
    juce::ValueTree state ("VorloState");
    const std::pair<const char*, float> values[] = {
        {"wet", 1.0f},   {"predelay", 0.0f}, {"stretch", 1.0f}, {"shimmer", 0.0f}, {"direction", 0.0f},
        {"lf", 20.0f},   {"hf", 20000.0f},   {"delay", 0.0f},   {"gain", 1.0f},    {"normalize", 0.0f},
        {"haas", 0.0f},  {"tail", 0.0f},     {"decay", 8.0f},   {"density", 0.7f}, {"press", 0.0f},
        {"drive", 0.0f}, {"freeze", 0.0f}};
    for (const auto& [id, value] : values)
    {
        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", id, nullptr);
        parameter.setProperty ("value", value, nullptr);
        state.appendChild (parameter, nullptr);
    }
    state.setProperty ("currentPreset", 0, nullptr);
    state.setProperty ("currentIRIndex", -1, nullptr);
    state.setProperty ("currentIRName", "PROBE", nullptr);
    CustomIRState::write (state, ir, probeRate);
    return state;
}

// Plays the plug-in in real time on its own thread, with a click train as input,
// and notes the output sign at every click.
class AudioThread : public juce::Thread
{
public:
    AudioThread (juce::AudioPluginInstance& p, int block)
        : juce::Thread ("bench audio"), plugin (p), blockSize (block)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / probeRate);
        auto deadline = std::chrono::steady_clock::now();

        while (!threadShouldExit())
        {
            buffer.clear();
            const auto first = position.load();
            for (int i = 0; i < blockSize; ++i)
                if ((first + i) % clickPeriod == 0)
                    for (int channel = 0; channel < 2; ++channel)
                        buffer.setSample (channel, i, 0.5f);

            plugin.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                if ((first + i) % clickPeriod != 0)
                    continue;
                const auto value = buffer.getSample (0, i);
                if (value > 0.1f)
                    lastPositive = first + i;
                else if (value < -0.1f && firstNegative.load() < 0)
                    firstNegative = first + i;
            }
            position = first + blockSize;

            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (deadline);
        }
    }

    juce::AudioPluginInstance& plugin;
    const int blockSize;
    std::atomic<juce::int64> position{0}, lastPositive{-1}, firstNegative{-1};
};

double cpuOf (const std::vector<std::pair<juce::String, double>>& before,
              const std::vector<std::pair<juce::String, double>>& after, const juce::String& name)
{
    double total = 0.0;
    for (const auto& [thread, ns] : after)
    {
        if (!thread.startsWith (name))
            continue;
        auto previous = 0.0;
        for (const auto& [t, n] : before)
            if (t == thread)
                previous = n;
        total += ns - previous;
    }
    return total * 1.0e-6;
}

juce::String threadSummary (const std::vector<std::pair<juce::String, double>>& before,
                            const std::vector<std::pair<juce::String, double>>& after)
{
    juce::String text;
    for (const auto& [thread, ns] : after)
    {
        const auto ms = cpuOf (before, after, thread);
        if (ms >= 0.5)
            text << thread.replaceCharacter (',', ' ') << "=" << juce::String (ms, 1) << "ms; ";
    }
    return text;
}

int runChange (const Arguments& args)
{
    const juce::File csv (args.get ("csv", "change.csv"));
    const auto block = args.get ("block", "128").getIntValue();
    PluginLoader loader (args.get ("vst3", {}));
    juce::String error;
    auto instance = loader.create (Subject::vorlo, probeRate, block, error);
    if (instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    const auto header = "kind,what,latency_ms,call_ms,off_audio_cpu_ms,threads";

    // A response change through the saved state (the path a custom file takes),
    // for a short, a CATHEDRAL-length and an EVERLASTING-length response.
    for (auto seconds : {1.0, 7.2, 24.0})
    {
        {
            const auto data = vorloHostState (probeState (probeResponse (seconds, 1.0f)));
            instance->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        }
        instance->setRateAndBufferSizeDetails (probeRate, block);
        instance->prepareToPlay (probeRate, block);

        AudioThread audio (*instance, block);
        audio.startThread (juce::Thread::Priority::highest);
        pumpMessages (1500);

        // Right after preparation the engine may still play the previous run's
        // response for a moment; what counts is that the new one plays now.
        const auto heardBefore = audio.lastPositive.load() > audio.position.load() - 4 * clickPeriod;
        audio.firstNegative = -1;

        // Everything the host prepares (the new state document) is built before
        // the clock starts; only the host's call into the plug-in is timed.
        juce::MemoryBlock hostData = vorloHostState (probeState (probeResponse (seconds, -1.0f)));
        const auto before = threadCpuTimes();
        const auto startPosition = audio.position.load();
        const auto callStart = std::chrono::steady_clock::now();
        instance->setStateInformation (hostData.getData(), static_cast<int> (hostData.getSize()));
        const auto callMs =
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - callStart).count();

        for (int waited = 0; waited < 15000 && audio.firstNegative.load() < 0; waited += 10)
            pumpMessages (10);
        pumpMessages (300);
        const auto after = threadCpuTimes();
        audio.stopThread (2000);

        const auto heard = audio.firstNegative.load();
        const auto latencyMs = heardBefore && heard >= 0
                                   ? 1000.0 * static_cast<double> (heard - startPosition) / probeRate
                                   : -1.0;
        const auto offAudio = cpuOf (before, after, "") - cpuOf (before, after, "bench audio");
        if (latencyMs < 0.0)
            std::cerr << "response " << seconds << " s: heard before " << (heardBefore ? "yes" : "no")
                      << ", first negative click at " << heard << ", change at " << startPosition << "\n";
        const auto line = "response," + juce::String (seconds, 1) + "s," + juce::String (latencyMs, 1) + "," +
                          juce::String (callMs, 1) + "," + juce::String (offAudio, 1) + "," +
                          threadSummary (before, after);
        appendLine (csv, header, line);
        std::cout << line << std::endl;
        instance->releaseResources();
    }

    // Program changes: the message-thread work of synthesis and shaping, and the
    // engine's preparation of the new response.
    instance->prepareToPlay (probeRate, block);
    AudioThread audio (*instance, block);
    audio.startThread (juce::Thread::Priority::highest);
    pumpMessages (1000);
    for (int program = 0; program < kNumPresets; ++program)
    {
        const auto before = threadCpuTimes();
        const auto callStart = std::chrono::steady_clock::now();
        instance->setCurrentProgram (program);
        const auto callMs =
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - callStart).count();
        pumpMessages (1500);
        const auto after = threadCpuTimes();
        const auto offAudio = cpuOf (before, after, "") - cpuOf (before, after, "bench audio");
        const auto line = "program," + juce::String (kPresets[static_cast<size_t> (program)].name) + ",," +
                          juce::String (callMs, 1) + "," + juce::String (offAudio, 1) + "," +
                          threadSummary (before, after);
        appendLine (csv, header, line);
        std::cout << line << std::endl;
    }
    audio.stopThread (2000);
    return 0;
}

int runState (const Arguments& args)
{
    Subject subject;
    if (!parseSubject (args.get ("subject", ""), subject))
        return 2;
    PluginLoader loader (args.get ("vst3", {}));
    juce::String error;
    auto instance = loader.create (subject, 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }
    instance->prepareToPlay (48000.0, 512);
    if (args.values.containsKey ("response"))
        configure (subject, *instance, 0, juce::File (args.get ("response", "")), error);
    if (args.values.containsKey ("program"))
        instance->setCurrentProgram (args.get ("program", "0").getIntValue());
    for (int p = 0; p < instance->getNumPrograms(); ++p)
        std::cout << "program " << p << ": " << instance->getProgramName (p) << "\n";
    warmUp (*instance, makeNoise (48000, 1), 512, 48000.0, 1.0, 1.0);
    {
        auto noise = makeNoise (512, 5);
        juce::MidiBuffer midi;
        instance->processBlock (noise, midi);
        std::cout << "output rms of a noise block: " << noise.getRMSLevel (0, 0, 512) << "\n";
    }
    std::cout << describeState (*instance) << "response level: " << responseLevel (*instance, 512, 48000.0)
              << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    Arguments parsed;
    if (!parse (args, parsed))
    {
        std::cerr << usage();
        return 2;
    }

    if (parsed.mode == "export")
        return runExport (parsed);
    if (parsed.mode == "load")
        return runLoad (parsed);
    if (parsed.mode == "change")
        return runChange (parsed);
    if (parsed.mode == "state")
        return runState (parsed);

    std::cerr << usage();
    return 2;
}
