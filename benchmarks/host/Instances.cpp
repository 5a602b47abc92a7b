// Many instances: one instance, then many of the same plug-in and program in one
// process, played in turn on one audio thread at the device's pace as a host's
// single-threaded mixer plays them. What they cost in CPU and in memory.

#include "Bench.h"
#include "IRExport.h"
#include "Measure.h"
#include "Subjects.h"
#include "ir/BuiltInIR.h"

#include <iostream>

namespace
{
constexpr double rate = 48000.0;

// Plays every instance in turn, loosely paced, until the IRs have been
// built and faded in everywhere: Vorlo builds them one after the other on its
// message thread, each taking up to half a second for the longest IR on
// busy cores.
void warmUpAll (const std::vector<juce::AudioPluginInstance*>& instances,
                const juce::AudioBuffer<float>& input, int block, double wallSeconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * wallSeconds;
    for (int b = 0; juce::Time::getMillisecondCounterHiRes() < end; ++b)
    {
        for (auto* instance : instances)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input, channel, (b * block) % (input.getNumSamples() - block),
                                 block);
            instance->processBlock (buffer, midi);
        }
        pumpMessages (1);
    }
}
} // namespace

int runInstances (const Arguments& args)
{
    Subject subject;
    if (!parseSubject (args.get ("subject", ""), subject) ||
        (subject != Subject::vorlo && subject != Subject::lsp))
        return 2;

    const juce::File csv (args.get ("csv", "instances.csv"));
    const auto program = args.get ("program", "10").getIntValue();
    const auto count = juce::jmax (2, args.get ("count", "16").getIntValue());
    const auto block = args.get ("block", "128").getIntValue();
    const auto seconds = args.get ("seconds", "3").getDoubleValue();
    const auto ir = IRExport::fileFor (juce::File (args.get ("responses", "")), program, rate);
    const auto input = makeNoise (1 << 18, 7);

    // What Vorlo holds for the program: the source it synthesises or decodes, and
    // the shaped IR it convolves.
    const auto source = BuiltInIR::load (program, rate);
    const auto irSamples = IRExport::shapedIR (program, rate).getNumSamples();
    const auto irSeconds = irSamples / rate;

    PluginLoader loader (args.get ("vst3", {}));
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> owned;
    std::vector<juce::AudioPluginInstance*> instances;
    const auto empty = memoryUse();

    for (const auto n : {1, count})
    {
        while (static_cast<int> (instances.size()) < n)
        {
            juce::String error;
            auto instance = createConfigured (loader, subject, rate, block, program, ir, error);
            if (instance == nullptr)
            {
                std::cerr << error << "\n";
                return 1;
            }
            instances.push_back (instance.get());
            owned.push_back (std::move (instance));
        }
        warmUpAll (instances, input, block, 1.0 + n * (0.2 + 0.04 * irSeconds));
        if (n == 1 && irLevel (*instances.front(), block, rate) == 0.0)
        {
            std::cerr << subjectName (subject) << ": no response in force\n";
            return 1;
        }
        const auto memory = memoryUse();

        LoadFigures best{1.0e9, 1.0e9, 1.0e9, 1.0e9};
        for (int r = 0; r < 2; ++r)
        {
            const auto figures = measureLoad (instances, input, block, rate, seconds, true);
            best.averageLoad = juce::jmin (best.averageLoad, figures.averageLoad);
            best.worstBlock = juce::jmin (best.worstBlock, figures.worstBlock);
            best.processLoad = juce::jmin (best.processLoad, figures.processLoad);
            best.busyPeriod = juce::jmin (best.busyPeriod, figures.busyPeriod);
        }

        const auto line = juce::String (subjectName (subject)) + "," + juce::String (program) + "," +
                          juce::String (n) + "," + juce::String (block) + "," +
                          juce::String (juce::roundToInt (rate)) + "," + juce::String (irSamples) + "," +
                          juce::String (source.buffer.getNumChannels()) + "," +
                          juce::String (source.buffer.getNumSamples()) + "," +
                          juce::String (juce::roundToInt (source.sampleRate)) + "," +
                          juce::String (best.averageLoad, 3) + "," + juce::String (best.worstBlock, 3) + "," +
                          juce::String (best.busyPeriod, 3) + "," + juce::String (best.processLoad, 3) + "," +
                          juce::String ((memory.residentBytes - empty.residentBytes) / 1.0e6, 2) + "," +
                          juce::String ((memory.heapBytes - empty.heapBytes) / 1.0e6, 2);
        appendLine (csv,
                    "subject,program,count,block,rate,ir_samples,source_channels,source_samples,source_rate,"
                    "audio_load,worst_period,busy_period,process_load,resident_mb,heap_mb",
                    line);
        std::cout << line << std::endl;
    }
    return 0;
}
