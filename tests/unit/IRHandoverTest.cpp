#include "../support/MessageLoop.h"
#include "Parameters.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
juce::File writeWav (const juce::String& name, int channels, double rate, int length)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    file.deleteFile();
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (i + c)));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (channels), 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

struct Handover : ::testing::Test
{
    void SetUp() override
    {
        FakeClock::now = 1000;
        processor.setMillisecondClock (&FakeClock::read);
        processor.prepareToPlay (48000.0, 512);
        probe.takePending();
    }

    // Advances the fake clock in timer ticks and counts the rebuilds published.
    int runTicks (int ticks, std::vector<juce::uint32>* rebuildTimes = nullptr)
    {
        int rebuilds = 0;
        for (int t = 0; t < ticks; ++t)
        {
            FakeClock::now += 30;
            probe.tick();
            if (probe.takePending() != nullptr)
            {
                ++rebuilds;
                if (rebuildTimes != nullptr)
                    rebuildTimes->push_back (FakeClock::now);
            }
        }
        return rebuilds;
    }

    VorloProcessor processor;
    VorloProcessorProbe probe{processor};
};
} // namespace

TEST_F (Handover, DraggedStretchRebuildsOnceAfterTheQuietInterval)
{
    // Two seconds of changes 50 ms apart, then silence.
    juce::uint32 lastChange = 0;
    int rebuildsDuringDrag = 0;
    for (int step = 0; step < 40; ++step)
    {
        setParameter (processor, VorloParams::stretch, 1.0f + 0.01f * static_cast<float> (step));
        lastChange = FakeClock::now;
        FakeClock::now += 20;
        probe.tick();
        FakeClock::now += 30;
        probe.tick();
        rebuildsDuringDrag += probe.takePending() != nullptr ? 1 : 0;
    }
    EXPECT_EQ (rebuildsDuringDrag, 0);

    std::vector<juce::uint32> times;
    EXPECT_EQ (runTicks (20, &times), 1);
    ASSERT_EQ (times.size(), 1u);
    EXPECT_GE (times[0] - lastChange, 150u);
    EXPECT_LE (times[0] - lastChange, 180u);
    EXPECT_FALSE (probe.rebuildOwed());
    EXPECT_EQ (runTicks (10), 0) << "nothing more is owed";
}

TEST_F (Handover, ShapeFollowsStretchDirectionAndNormalize)
{
    processor.loadBuiltInIR (9);
    setParameter (processor, VorloParams::stretch, 2.0f);
    setParameter (processor, VorloParams::direction, 1.0f);
    setParameter (processor, VorloParams::normalize, 0.0f);
    FakeClock::now += 200;
    probe.tick();

    const auto engine = probe.takePending();
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->length(), 672000);
    EXPECT_EQ (engine->normalisationGain(), 1.0f);
    // Reversed: the direct sound of the recording is now at the end.
    const auto n = engine->length();
    juce::AudioBuffer<float> heard (2, n);
    heard.clear();
    heard.setSample (0, 0, 1.0f);
    heard.setSample (1, 0, 1.0f);
    for (int start = 0; start < n; start += 512)
    {
        float* channels[] = {heard.getWritePointer (0, start), heard.getWritePointer (1, start)};
        engine->process (channels, 2, juce::jmin (512, n - start));
    }
    EXPECT_GT (heard.getMagnitude (0, n - 2000, 2000), heard.getMagnitude (0, 0, 2000));
}

TEST_F (Handover, OnlyTheNewestPublicationReachesTheEngine)
{
    setParameter (processor, VorloParams::stretch, 1.0f);
    processor.loadBuiltInIR (1);
    FakeClock::now += 200;
    probe.tick();
    processor.loadBuiltInIR (3);
    FakeClock::now += 200;
    probe.tick();

    const auto engine = probe.takePending();
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->length(), 23040); // AMBIANCE, 0.48 s at 48 kHz
    EXPECT_EQ (probe.takePending(), nullptr);
}

TEST_F (Handover, PreparationHandsTheIROverAtOnce)
{
    processor.loadBuiltInIR (5);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (probe.takePending(), nullptr) << "prepare must load the response itself";
    EXPECT_FALSE (probe.rebuildOwed());
}

TEST_F (Handover, CustomFilesAreAcceptedOrRefusedWithoutSideEffects)
{
    const auto good = writeWav ("my hall.wav", 2, 44100.0, 4410);
    ASSERT_TRUE (processor.loadCustomIR (good));
    EXPECT_EQ (processor.irSource()->name, "MY HALL");
    EXPECT_EQ (processor.irSource()->index, -1);
    EXPECT_EQ (processor.irSource()->buffer.getNumSamples(), 4410);

    const juce::File refused[] = {
        writeWav ("three.wav", 3, 44100.0, 100), writeWav ("long.wav", 1, 8000.0, 8000 * 61),
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing.wav")};
    for (const auto& file : refused)
    {
        EXPECT_FALSE (processor.loadCustomIR (file)) << file.getFileName();
        EXPECT_EQ (processor.irSource()->name, "MY HALL");
        EXPECT_EQ (processor.irSource()->buffer.getNumSamples(), 4410);
    }

    const auto minute = writeWav ("minute.wav", 1, 8000.0, 8000 * 60);
    EXPECT_TRUE (processor.loadCustomIR (minute));
}

TEST_F (Handover, BackgroundFileLoadsReportTheirOutcomeAndNeverOverrideANewerChoice)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    std::vector<juce::Result> outcomes;
    auto record = [&outcomes] (juce::Result result) { outcomes.push_back (result); };
    auto waitForFile = [this]
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (probe.readingFile() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (5);
        runMessageLoopFor (20);
    };

    processor.loadCustomIRInBackground (writeWav ("three.wav", 3, 44100.0, 100), record);
    waitForFile();
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_TRUE (outcomes[0].failed());
    EXPECT_EQ (processor.irSource()->name, "SMALL ROOM");

    processor.loadCustomIRInBackground (writeWav ("my room.wav", 2, 44100.0, 4410), record);
    waitForFile();
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_TRUE (outcomes[1].wasOk());
    EXPECT_EQ (processor.irSource()->name, "MY ROOM");

    // A program chosen while a long file is still being read wins, whichever
    // finishes first.
    processor.loadCustomIRInBackground (writeWav ("long.wav", 2, 48000.0, 48000 * 20), record);
    processor.loadPreset (3);
    waitForFile();
    EXPECT_EQ (processor.irSource()->index, 3);
    EXPECT_EQ (processor.irSource()->name, "AMBIANCE");
}

namespace
{
// Output of `processor` for a burst of noise, block by block, from its next block on.
juce::AudioBuffer<float> playBurst (VorloProcessor& processor, int blocks = 60)
{
    juce::AudioBuffer<float> audio (2, 512 * blocks);
    audio.clear();
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512 * 8; ++i)
            audio.setSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 512);
        processor.processBlock (block, midi);
    }
    return audio;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}
} // namespace

TEST_F (Handover, NewSourcesAreBuiltWithoutTheQuietInterval)
{
    // The clock stands still: only a debounced request would wait for it.
    juce::MemoryBlock saved;
    {
        VorloProcessor other;
        other.loadPreset (8);
        other.getStateInformation (saved);
    }
    const std::function<void()> changes[] = {
        [this] { processor.loadPreset (9); },
        [this] { processor.loadBuiltInIR (10); },
        [this, &saved]
        { processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); },
        [this] { ASSERT_TRUE (processor.loadCustomIR (writeWav ("quick.wav", 2, 48000.0, 4800))); },
    };
    for (const auto& change : changes)
    {
        change();
        probe.tick();
        EXPECT_NE (probe.takePending(), nullptr);
        EXPECT_FALSE (probe.rebuildOwed());
    }

    setParameter (processor, VorloParams::stretch, 2.37f);
    probe.tick();
    EXPECT_TRUE (probe.rebuildOwed()) << "a control change still waits for the quiet interval";
}

TEST (NonRealtimeBlocks, PlayTheNewIRAndValuesFromTheFirstSample)
{
    // A fresh instance prepared after its settings were made is what the
    // renderer plays; one prepared first, changed, then run offline at once
    // must give the same samples. The clock stands still, so nothing but the
    // block itself can have built the IR.
    FakeClock::now = 1000;
    juce::MemoryBlock tubeState;
    {
        VorloProcessor source;
        source.loadPreset (9);
        setParameter (source, VorloParams::stretch, 1.5f);
        source.getStateInformation (tubeState);
    }
    struct Case
    {
        const char* name;
        std::function<void (VorloProcessor&)> change;
    };
    const Case cases[] = {
        {"state restored", [&tubeState] (VorloProcessor& p)
         { p.setStateInformation (tubeState.getData(), static_cast<int> (tubeState.getSize())); }},
        {"program changed", [] (VorloProcessor& p) { p.setCurrentProgram (10); }},
        {"program, then its response reshaped",
         [] (VorloProcessor& p)
         {
             p.setCurrentProgram (8);
             setParameter (p, VorloParams::stretch, 0.6f);
             setParameter (p, VorloParams::direction, 1.0f);
             setParameter (p, VorloParams::normalize, 0.0f);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VorloProcessor reference;
        reference.setMillisecondClock (&FakeClock::read);
        c.change (reference);
        reference.setNonRealtime (true);
        reference.prepareToPlay (48000.0, 512);
        const auto expected = playBurst (reference);

        VorloProcessor host;
        host.setMillisecondClock (&FakeClock::read);
        host.prepareToPlay (48000.0, 512);
        host.setNonRealtime (true);
        c.change (host);
        EXPECT_EQ (largestDifference (playBurst (host), expected), 0.0f);
    }
}

TEST (BuiltInSynthesis, IsTheSameRoomWheneverAndAtWhateverRateItWasPicked)
{
    // CATHEDRAL is synthesised: at 48 kHz whatever the rate, and resampled to
    // the rate it plays at as a recording is, so picked before the first
    // preparation, during a session at another rate or after a change of rate,
    // it is the same room.
    constexpr int cathedral = 7;
    VorloProcessor early;
    early.loadPreset (cathedral);
    early.prepareToPlay (96000.0, 512);

    VorloProcessor late;
    late.prepareToPlay (44100.0, 512);
    late.loadPreset (cathedral);
    late.flushPendingIRRebuild();
    late.prepareToPlay (192000.0, 512);

    const auto& reference = early.irSource()->buffer;
    EXPECT_EQ (early.irSource()->sampleRate, 48000.0);
    EXPECT_EQ (late.irSource()->sampleRate, 48000.0);
    EXPECT_EQ (late.irSource()->index, cathedral);
    ASSERT_EQ (late.irSource()->buffer.getNumSamples(), reference.getNumSamples());
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (late.irSource()->buffer.getReadPointer (c), reference.getReadPointer (c),
                                sizeof (float) * static_cast<size_t> (reference.getNumSamples())),
                   0);

    // A recording keeps its own rate too.
    early.loadPreset (9);
    early.flushPendingIRRebuild();
    EXPECT_EQ (early.irSource()->sampleRate, 44100.0);
}

namespace
{
// The plug-in's IR thread as the system lists it: its id and how often
// it has gone to sleep.
std::vector<std::pair<juce::String, juce::int64>> irThreads()
{
    std::vector<std::pair<juce::String, juce::int64>> found;
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "vorlo-responses")
            continue;
        juce::StringArray lines;
        task.getChildFile ("status").readLines (lines);
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                found.emplace_back (task.getFileName(),
                                    line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue());
    }
    return found;
}
} // namespace

TEST (IRWorker, OneThreadServesEveryInstanceAndSleepsWithoutWork)
{
    std::vector<std::unique_ptr<VorloProcessor>> instances;
    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (std::make_unique<VorloProcessor>());
        instances.back()->prepareToPlay (48000.0, 512);
    }
    ASSERT_EQ (irThreads().size(), 1u);

    // Woken by a request: a program picked on one instance is built with no
    // one stepping the worker.
    instances[3]->loadPreset (9);
    VorloProcessorProbe probe (*instances[3]);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!probe.irWaiting() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    EXPECT_TRUE (probe.irWaiting());

    // Idle, it does not wake to look for work. A poller at 30 ms would go to
    // sleep ten times here; an emulator's own signals may rouse a sleeper once
    // or twice, so a few are allowed.
    const auto before = irThreads();
    juce::Thread::sleep (300);
    const auto after = irThreads();
    ASSERT_EQ (before.size(), 1u);
    ASSERT_EQ (after.size(), 1u);
    EXPECT_LE (after[0].second - before[0].second, 3);

    // The join returns once the thread has run its last instruction; the
    // system drops it from its list a moment later (much later under an
    // emulator), so the list is given a little time.
    instances.clear();
    const auto gone = juce::Time::getMillisecondCounter() + 5000;
    while (!irThreads().empty() && juce::Time::getMillisecondCounter() < gone)
        juce::Thread::sleep (5);
    EXPECT_TRUE (irThreads().empty()) << "the thread ends with the last instance";
}
