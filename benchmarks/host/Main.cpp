// vorlo-bench: hosts Vorlo and its peers the way a DAW does and measures what
// they cost. Run without arguments for the usage text; scripts/bench.sh drives
// it and turns its CSV output into docs/benchmarks.md.

#include "Bench.h"
#include "IRExport.h"
#include "Measure.h"
#include "Subjects.h"

#include <iostream>

namespace
{
// The defaults listed here are typed again in the args.get and args.list calls of runExport,
// runLoad and runInstances, so a change in one place needs the other.
juce::String usage()
{
    return "usage:\n"
           "  vorlo-bench export --responses DIR [--rates 44100,48000]\n"
           "  vorlo-bench load --subject vorlo|lsp|x42|dragonfly --responses DIR --csv FILE\n"
           "              [--programs 0,..,10] [--rates 44100,48000] [--blocks 32,64,..,1024]\n"
           "              [--seconds 3] [--repeats 3] [--warmup 1.0] [--pacing back-to-back|paced|both]\n"
           "  vorlo-bench change --csv FILE [--block 128] [--seconds 1,24,60] [--programs 0,..,10]\n"
           "              [--restores 0,7,10]\n"
           "  vorlo-bench state --csv FILE [--seconds 1,24,60] [--repeats 5]\n"
           "  vorlo-bench state --subject NAME [--response WAV] [--program N]   (prints the state)\n"
           "  vorlo-bench instances --subject vorlo|lsp --responses DIR --csv FILE [--program 10]\n"
           "              [--count 16] [--block 128] [--seconds 3]\n"
           "load, change, state and instances take --vst3 BUNDLE to measure another build of Vorlo.\n";
}

// The first argument is the mode and the rest are name and value pairs, so a valid command line
// has an odd number of arguments. For "load --subject lsp" the count is 3 and lsp is stored under
// subject. For "load --subject" the count is 2: the loop does not run and the final test returns
// false.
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

double secondsOf (const juce::File& wavFile)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag has it deleted even when no
    // reader can be made. A file that is not a readable WAV then counts as 0 seconds.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (wavFile.createInputStream().release(), true));
    return reader != nullptr ? static_cast<double> (reader->lengthInSamples) / reader->sampleRate : 0.0;
}

// Returns 1 at the first rate that fails; the files of the rates before it are already written.
int runExport (const Arguments& args)
{
    const juce::File folder (args.get ("responses", ""));
    for (auto rate : args.list ("rates", "44100,48000"))
    {
        juce::String error;
        if (!IRExport::exportAll (folder, rate, error))
        {
            std::cerr << error << "\n";
            return 1;
        }
    }
    std::cout << "responses written to " << folder.getFullPathName() << "\n";
    return 0;
}

// Times one subject over the combinations of rate, program and block size and writes one CSV row
// per pacing. Each combination gets a new instance, which is warmed up, probed with irLevel and
// then timed, in that order. Returns 2 for an unknown subject, 1 when an instance cannot be made
// and 0 otherwise, also when a silent peer cuts the matrix short.
int runLoad (const Arguments& args)
{
    Subject subject;
    if (!parseSubject (args.get ("subject", ""), subject))
    {
        std::cerr << usage();
        return 2;
    }

    const juce::File irs (args.get ("responses", ""));
    const juce::File csv (args.get ("csv", "bench.csv"));
    const auto seconds = args.get ("seconds", "3").getDoubleValue();
    // At least one repeat, or the 1.0e9 starting figures below would end up in the CSV.
    const auto repeats = juce::jmax (1, args.get ("repeats", "3").getIntValue());
    const auto warmupSeconds = args.get ("warmup", "1.0").getDoubleValue();
    // Dragonfly has no IR, so one pass stands for every program.
    const auto programs = subject == Subject::dragonfly ? std::vector<double>{0.0}
                                                        : args.list ("programs", "0,1,2,3,4,5,6,7,8,9,10");
    // 262144 samples, about 5.5 s at 48 kHz, which the measuring functions loop over. The fixed
    // seed gives every combination the same input, so differences in load do not come from the
    // signal.
    const auto input = makeNoise (1 << 18, 7);
    const auto pacing = args.get ("pacing", "back-to-back");
    // "back-to-back" gives {false} and "paced" gives {true}. "both", like any other word, passes
    // both tests and gives {false, true}.
    std::vector<bool> pacings;
    if (pacing != "paced")
        pacings.push_back (false);
    if (pacing != "back-to-back")
        pacings.push_back (true);

    PluginLoader loader (args.get ("vst3", {}));
    for (auto rate : args.list ("rates", "44100,48000"))
    {
        for (auto programValue : programs)
        {
            const auto program = static_cast<int> (programValue);
            const auto ir = IRExport::fileFor (irs, program, rate);
            // Only lengthens the warm-up and fills a CSV column. A 4 s IR adds 4 * 0.05 = 0.2 s of
            // wall time to the default 1.0 s.
            const auto irSeconds = subject == Subject::dragonfly ? 0.0 : secondsOf (ir);

            for (auto blockValue : args.list ("blocks", "32,64,128,256,512,1024"))
            {
                const auto block = static_cast<int> (blockValue);
                juce::String error;
                auto instance = createConfigured (loader, subject, rate, block, program, ir, error);
                if (instance == nullptr)
                {
                    std::cerr << error << "\n";
                    return 1;
                }
                // Long enough for the engine to have prepared the IR on its
                // own thread and to have faded it in.
                warmUp (*instance, input, block, rate, warmupSeconds + irSeconds * 0.05, 1.0);

                // Proof that the IR is in force (a peer that failed to load
                // its file would look very cheap).
                const auto level = irLevel (*instance, block, rate);

                for (const auto paced : pacings)
                {
                    // The lowest figure of the repeats is the one least disturbed by other work on
                    // the machine. Each figure is minimised on its own, so one row can combine
                    // values from different repeats.
                    LoadFigures best{1.0e9, 1.0e9, 1.0e9, 1.0e9};
                    for (int r = 0; r < repeats; ++r)
                    {
                        const auto figures =
                            measureLoad ({instance.get()}, input, block, rate, seconds, paced);
                        best.averageLoad = juce::jmin (best.averageLoad, figures.averageLoad);
                        best.worstBlock = juce::jmin (best.worstBlock, figures.worstBlock);
                        best.processLoad = juce::jmin (best.processLoad, figures.processLoad);
                    }

                    // The fields have to stay in the order of the header passed to appendLine
                    // below.
                    const auto line =
                        juce::String (subjectName (subject)) + "," + juce::String (program) + "," +
                        juce::String (juce::roundToInt (rate)) + "," + juce::String (block) + "," +
                        juce::String (best.averageLoad, 3) + "," + juce::String (best.worstBlock, 3) + "," +
                        juce::String (best.processLoad, 3) + "," +
                        juce::String (instance->getLatencySamples()) + "," + juce::String (irSeconds, 3) +
                        "," + juce::String (level, 7) + "," + (paced ? "1" : "0");
                    appendLine (
                        csv,
                        "subject,program,rate,block,avg_load,worst_block,process_load,latency,ir_seconds,"
                        "response_level,paced",
                        line);
                    std::cout << line << std::endl;
                }

                instance->releaseResources();

                // A convolver that stays silent never got the IR; measuring
                // the rest of the matrix would only time an idle plug-in.
                if (level == 0.0 && subject != Subject::vorlo && subject != Subject::dragonfly)
                {
                    // The rows for this block size are already in the CSV with a response_level of
                    // 0, and the status is still 0, so a calling script does not see this as an
                    // error.
                    std::cerr << subjectName (subject) << ": no response in force, skipping the rest\n";
                    return 0;
                }
            }
        }
    }
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    // Has to outlive every mode: it makes this thread JUCE's message thread, on which pumpMessages
    // dispatches, and shuts JUCE down when main returns.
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
    if (parsed.mode == "instances")
        return runInstances (parsed);

    // Reached when the arguments pair up but the mode is unknown; the status is the same as for a
    // malformed command line.
    std::cerr << usage();
    return 2;
}
