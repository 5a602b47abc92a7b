// Costs that matter to a session: what the audio thread spends per block for each
// factory program, and the off-thread work behind an IR or state change.

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace
{
juce::AudioBuffer<float> noise (int channels, int length)
{
    juce::Random random (17);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));
    return b;
}

// Average load and worst block, both relative to real time, for one program.
void processBlockLoad (benchmark::State& state)
{
    const auto program = static_cast<int> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    constexpr double rate = 48000.0;

    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.setCurrentProgram (program);
    processor.prepareToPlay (rate, blockSize);

    juce::MidiBuffer midi;
    const auto input = noise (2, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Let the engine pick up the IR on its own thread before timing.
    for (int i = 0; i < 40; ++i)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        juce::Thread::sleep (5);
    }

    const auto blockSeconds = blockSize / rate;
    double total = 0.0, worst = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        total += seconds;
        worst = std::max (worst, seconds);
        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["load_%"] = 100.0 * total / (static_cast<double> (blocks) * blockSeconds);
    state.counters["worst_%"] = 100.0 * worst / blockSeconds;
    state.SetLabel (kPresets[static_cast<size_t> (program)].name);
    processor.releaseResources();
}

void processBlockArguments (benchmark::internal::Benchmark* b)
{
    for (int program = 0; program < kNumPresets; ++program)
        for (int block : {64, 128, 512})
            b->Args ({program, block});
}

void synthesiseCathedral (benchmark::State& state)
{
    juce::Random random (1);
    const auto& p = kPresets[7];
    for (auto _ : state)
        benchmark::DoNotOptimize (
            BuiltInIR::synthesise (p.irLength, p.irEarlySize, p.irDamping, 48000.0, random));
}

void rebuildSixtySecondStereo (benchmark::State& state)
{
    const auto source = noise (2, 60 * 48000);
    for (auto _ : state)
        benchmark::DoNotOptimize (IRShaping::shape (source, 48000.0, 48000.0, 1.0f, true));
}

// What a host waits for when it saves (autosave, every undo point) and when it
// opens a project, with 1, 24 or 60 s of stereo custom IR in the state.
void saveCustomState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;
    processor.installCustomIR (noise (2, static_cast<int> (state.range (0)) * 48000), 48000.0, "LONG");
    processor.flushPendingIRRebuild();
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        state.counters["state_MB"] = static_cast<double> (block.getSize()) / 1.0e6;
    }
}

// How long a program change holds the caller (the host's message thread): the
// values, and the program's source IR; shaping and building the engine
// happen on the pipeline's worker.
void programChange (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    const auto program = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        processor.setCurrentProgram (program);
        state.PauseTiming();
        processor.flushPendingIRRebuild();
        processor.setCurrentProgram (program == 0 ? 1 : 0);
        processor.flushPendingIRRebuild();
        state.ResumeTiming();
    }
    state.SetLabel (kPresets[static_cast<size_t> (program)].name);
}

// A save while a minute of stereo is being shaped and built: the state writer
// holds the source it saves and takes no lock the rebuild holds, so this costs
// what saveCustomState/60 does, not the rebuild's time on top.
void saveDuringRebuild (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    const auto minute = noise (2, 60 * 48000);
    for (auto _ : state)
    {
        state.PauseTiming();
        processor.installCustomIR (minute, 48000.0, "LONG");
        std::thread rebuild ([&processor] { processor.flushPendingIRRebuild(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        state.ResumeTiming();

        juce::MemoryBlock block;
        processor.getStateInformation (block);

        state.PauseTiming();
        rebuild.join();
        state.ResumeTiming();
    }
}

// What loading a minute of stereo from a 24-bit WAV holds the editor for: the
// file is read on the caller, shaping and building happen on the worker.
void loadSixtySecondFile (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto file = juce::File::createTempFile (".wav");
    {
        const auto minute = noise (2, 60 * 48000);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (minute, 0, minute.getNumSamples());
    }
    VorloProcessor processor;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (processor.loadCustomIRFile (file).wasOk());
        state.PauseTiming();
        processor.flushPendingIRRebuild();
        state.ResumeTiming();
    }
    file.deleteFile();
}

// The second argument 0 restores the state without its samples' checksum, as
// builds before it saved them: the difference is what checking the samples costs.
void restoreCustomState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;
    processor.installCustomIR (noise (2, static_cast<int> (state.range (0)) * 48000), 48000.0, "LONG");
    processor.flushPendingIRRebuild();
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    if (state.range (1) == 0)
    {
        // Blanked where it stands, so the document keeps its length and layout.
        const std::string_view text (static_cast<const char*> (block.getData()), block.getSize());
        const std::string_view name ("customIRChecksum=\"");
        const auto at = text.find (name);
        const auto end = text.find ('"', at + name.size());
        std::memset (static_cast<char*> (block.getData()) + at, ' ', end + 1 - at);
    }
    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        // The rebuild the restore asked for runs on the worker; it is not what
        // the host waits for, so it is kept out of the timed part.
        state.PauseTiming();
        processor.flushPendingIRRebuild();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (processBlockLoad)
    ->Apply (processBlockArguments)
    ->Iterations (3000)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (synthesiseCathedral)->Unit (benchmark::kMillisecond);
BENCHMARK (rebuildSixtySecondStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (saveCustomState)->Arg (1)->Arg (24)->Arg (60)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreCustomState)
    ->ArgsProduct ({{1, 24, 60}, {0, 1}})
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (loadSixtySecondFile)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (saveDuringRebuild)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (programChange)->DenseRange (0, kNumPresets - 1)->Iterations (5)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
