/*
 * Drives one processor from four threads at once and counts what happens. run writes the impulse
 * files, prepares the processor and saves a state holding a custom IR. It then starts an audio, an
 * automation and a session thread while the calling thread dispatches messages and polls as an
 * editor would. The audio thread sets the length of the session: its last block ends the other
 * loops and the message loop. Every thread is joined before its counts are used and the files are
 * deleted.
 */
#include "StressScenario.h"

#include "../unit/ProcessorProbe.h"

#include <thread>

namespace StressScenario
{
namespace
{
// Writes decaying noise as a 24-bit file. The seed is the length, so the same arguments give the
// same audio. The envelope falls from 1 at the first sample to about exp (-6) = 0.0025 at the
// last, some 52 dB down.
juce::File writeIRFile (const juce::String& name, int channels, double rate, int length)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // An output stream on an existing file appends to it, so a file left from an earlier run has
    // to go first.
    file.deleteFile();

    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i,
                             (2.0f * random.nextFloat() - 1.0f) *
                                 std::exp (-6.0f * static_cast<float> (i) / static_cast<float> (length)));

    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // The writer takes over the released stream. Both are destroyed on return, which completes the
    // file before the caller loads it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (channels), 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

// Writes 777 random bytes under an audio file's name; the fixed seed makes them the same in each
// run.
juce::File writeGarbageFile (const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::MemoryBlock bytes (777);
    juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Fills a block with what hosts really send: mostly noise, now and then a lone NaN,
// an infinity, a run of denormals or a full-scale square wave.
bool fillInput (juce::AudioBuffer<float>& buffer, int blockIndex, juce::Random& random)
{
    const auto n = buffer.getNumSamples();
    auto finite = true;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        // The square wave is tested first, so it wins where both divisors match. Each half-cycle
        // lasts 37 samples. The second branch cycles through -1e-41, 0 and 1e-41, below the
        // smallest normal float of about 1.2e-38.
        if (blockIndex % 53 == 0)
            for (int i = 0; i < n; ++i)
                x[i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
        else if (blockIndex % 89 == 0)
            for (int i = 0; i < n; ++i)
                x[i] = 1.0e-41f * static_cast<float> ((i % 3) - 1);
        else
            for (int i = 0; i < n; ++i)
                x[i] = 0.3f * (2.0f * random.nextFloat() - 1.0f);
    }

    // Overwrites one sample of whatever was filled in above: block 97 is noise with a NaN, block
    // 101 noise with a negative infinity, and block 0 a square wave with a NaN. The false result
    // lets the caller excuse that block's output.
    if (blockIndex % 97 == 0 || blockIndex % 101 == 0)
    {
        const auto value = blockIndex % 97 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                : -std::numeric_limits<float>::infinity();
        buffer.setSample (random.nextInt (buffer.getNumChannels()), random.nextInt (n), value);
        finite = false;
    }
    return finite;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// What the editor does on the message thread while it is open.
class EditorReader : private juce::Timer
{
public:
    EditorReader (VorloProcessor& p, std::atomic<int>& count) : processor (p), reads (count)
    {
        startTimer (10);
    }
    // Stops the callbacks before the members they write to are destroyed.
    ~EditorReader() override { stopTimer(); }

private:
    void timerCallback() override
    {
        {
            shown.makeCopyOf (processor.irSource()->buffer);
            name = processor.irSource()->name;
            index = processor.irSource()->index;
        }
        level = processor.meterLevelL.load() + processor.meterLevelR.load();
        program = processor.getCurrentProgram();
        for (auto* parameter : processor.getParameters())
            level += parameter->getValue();
        ++reads;
    }

    VorloProcessor& processor;
    std::atomic<int>& reads;
    juce::AudioBuffer<float> shown;
    juce::String name;
    int index = 0, program = 0;
    float level = 0.0f;
};
} // namespace

Report run (VorloProcessor& processor, const Options& options, const AudioCallback& audioCallback)
{
    const auto tempDir = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const juce::File goodFiles[] = {writeIRFile ("vorlo-stress-mono.wav", 1, 44100.0, 13000),
                                    writeIRFile ("vorlo-stress-stereo.aiff", 2, 96000.0, 90000)};
    const juce::File badFiles[] = {writeGarbageFile ("vorlo-stress-garbage.wav"),
                                   writeIRFile ("vorlo-stress-three.wav", 3, 48000.0, 4000),
                                   tempDir.getChildFile ("vorlo-stress-missing.flac")};

    processor.setPlayConfigDetails (2, 2, options.sampleRate, options.maxBlockSize);
    processor.prepareToPlay (options.sampleRate, options.maxBlockSize);

    // A custom-IR state to restore alongside the factory programs.
    processor.loadCustomIR (goodFiles[0]);
    // Taken while the custom IR is loaded. It becomes the first entry of the session thread's
    // pool, so a restore has something to pick even before the first save.
    juce::MemoryBlock customState;
    processor.getStateInformation (customState);

    Report report;
    // Ends the automation and session loops, which test it once per pass.
    std::atomic<bool> audioDone{false};
    // Atomic because other threads count here while the session runs. The audio thread writes its
    // own fields of the report directly, and they are read only after it is joined.
    std::atomic<int> automationMoves{0}, programChanges{0}, stateSaves{0}, stateRestores{0}, irLoads{0},
        rejectedLoads{0}, editorReads{0};

    const auto start = juce::Time::getMillisecondCounterHiRes();

    // The three lambdas capture this function's locals by reference, so the joins below must come
    // before it returns.
    std::thread audio (
        [&]
        {
            VorloProcessorProbe probe (processor);
            juce::AudioBuffer<float> stereo (2, options.maxBlockSize), mono (1, options.maxBlockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);

            for (int b = 0; b < options.blocks; ++b)
            {
                const auto isMono = b % 7 == 3;
                auto& storage = isMono ? mono : stereo;
                // Every eleventh block has the full length; the others have 1 to maxBlockSize
                // samples, so a block is never empty.
                const auto n = b % 11 == 0 ? options.maxBlockSize : 1 + random.nextInt (options.maxBlockSize);
                // Refers to the first n samples of the storage instead of copying them, so
                // processing in place writes there too.
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(),
                                                n);

                const auto finiteInput = fillInput (block, b, random);
                report.handovers += probe.irWaiting() ? 1 : 0;

                audioCallback (processor, block, midi);

                ++report.blocks;
                report.monoBlocks += isMono ? 1 : 0;
                report.nonFiniteInputBlocks += finiteInput ? 0 : 1;
                // Only the block that carried the bad sample is excused. If the NaN of block 97
                // lingers in the processor and spoils block 98, whose input is finite, block 98 is
                // counted.
                if (finiteInput && !allFinite (block))
                    ++report.nonFiniteOutputBlocks;

                if (options.pauseMicroseconds > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (options.pauseMicroseconds));
            }

            audioDone = true;
            // Makes runDispatchLoop return on the calling thread, which would otherwise wait
            // forever.
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    std::thread automation (
        [&]
        {
            juce::Random random (2);
            const auto parameters = processor.getParameters();
            int moves = 0;
            while (!audioDone)
            {
                // Bursts with pauses longer than the rebuild's quiet interval, so moves
                // of the shaping parameters do not postpone every rebuild to the end.
                if (++moves % 300 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (250));

                auto* parameter = parameters[random.nextInt (parameters.size())];
                // One move in four is wrapped in a gesture; the same flag guards begin and end, so
                // they stay paired.
                const auto gesture = random.nextInt (4) == 0;
                if (gesture)
                    parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                if (gesture)
                    parameter->endChangeGesture();
                ++automationMoves;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    std::thread session (
        [&]
        {
            juce::Random random (3);
            std::vector<juce::MemoryBlock> saved{customState};
            while (!audioDone)
            {
                switch (random.nextInt (5))
                {
                case 0:
                    processor.setCurrentProgram (random.nextInt (processor.getNumPrograms()));
                    ++programChanges;
                    break;
                case 1:
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    // The pool starts with one state, so the first seven saves append and later
                    // ones replace a random entry, which keeps it at eight.
                    if (saved.size() < 8)
                        saved.push_back (state);
                    else
                        saved[static_cast<size_t> (random.nextInt (8))] = state;
                    ++stateSaves;
                    break;
                }
                case 2:
                {
                    const auto& state =
                        saved[static_cast<size_t> (random.nextInt (static_cast<int> (saved.size())))];
                    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    ++stateRestores;
                    break;
                }
                case 3:
                    if (processor.loadCustomIR (goodFiles[random.nextInt (2)]))
                        ++irLoads;
                    break;
                default:
                    // Counts refusals only; a bad file that loads adds to neither counter.
                    if (!processor.loadCustomIR (badFiles[random.nextInt (3)]))
                        ++rejectedLoads;
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (40 + random.nextInt (120)));
            }
        });

    {
        // Lives on the message thread, where its timer fires, and is destroyed there as soon as
        // the loop returns, while the other threads may still be finishing.
        EditorReader editor (processor, editorReads);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    audio.join();
    automation.join();
    session.join();

    // Includes the wait for the other threads to leave their last sleep, up to about a quarter of
    // a second.
    report.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    report.automationMoves = automationMoves;
    report.programChanges = programChanges;
    report.stateSaves = stateSaves;
    report.stateRestores = stateRestores;
    report.irLoads = irLoads;
    report.rejectedLoads = rejectedLoads;
    report.editorReads = editorReads;

    // The session thread loads these files until it ends, so they are deleted only after its join.
    for (const auto& file : goodFiles)
        file.deleteFile();
    for (const auto& file : badFiles)
        file.deleteFile();
    return report;
}

void print (const Report& r)
{
    std::printf ("%d blocks (%d mono, %d with non-finite input) in %.1f s; %d response handovers\n", r.blocks,
                 r.monoBlocks, r.nonFiniteInputBlocks, r.seconds, r.handovers);
    std::printf ("other threads: %d automation moves, %d program changes, %d state saves, %d state restores, "
                 "%d custom responses loaded, %d bad files rejected, %d editor reads\n",
                 r.automationMoves, r.programChanges, r.stateSaves, r.stateRestores, r.irLoads,
                 r.rejectedLoads, r.editorReads);
    // Zero means that each block with finite input also came out finite.
    std::printf ("blocks with finite input but non-finite output: %d\n", r.nonFiniteOutputBlocks);
}
} // namespace StressScenario
