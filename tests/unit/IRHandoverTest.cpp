#include "../support/MessageLoop.h"
#include "Parameters.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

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

TEST_F (Handover, PreparationHandsTheResponseOverAtOnce)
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
    EXPECT_EQ (processor.responseSource()->name, "MY HALL");
    EXPECT_EQ (processor.responseSource()->index, -1);
    EXPECT_EQ (processor.responseSource()->buffer.getNumSamples(), 4410);

    const juce::File refused[] = {
        writeWav ("three.wav", 3, 44100.0, 100), writeWav ("long.wav", 1, 8000.0, 8000 * 61),
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing.wav")};
    for (const auto& file : refused)
    {
        EXPECT_FALSE (processor.loadCustomIR (file)) << file.getFileName();
        EXPECT_EQ (processor.responseSource()->name, "MY HALL");
        EXPECT_EQ (processor.responseSource()->buffer.getNumSamples(), 4410);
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
    EXPECT_EQ (processor.responseSource()->name, "SMALL ROOM");

    processor.loadCustomIRInBackground (writeWav ("my room.wav", 2, 44100.0, 4410), record);
    waitForFile();
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_TRUE (outcomes[1].wasOk());
    EXPECT_EQ (processor.responseSource()->name, "MY ROOM");

    // A program chosen while a long file is still being read wins, whichever
    // finishes first.
    processor.loadCustomIRInBackground (writeWav ("long.wav", 2, 48000.0, 48000 * 20), record);
    processor.loadPreset (3);
    waitForFile();
    EXPECT_EQ (processor.responseSource()->index, 3);
    EXPECT_EQ (processor.responseSource()->name, "AMBIANCE");
}
