#pragma once

#include "dsp/EngineHandOver.h"
#include "state/CustomIRState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The IR as it came: a built-in program's recording or synthesis, a
// user's file or a saved state's samples, before any shaping. Never changed
// once installed, so readers keep their copy without holding a lock.
struct IRSource
{
    juce::AudioBuffer<float> buffer; // 1 or 2 channels
    double sampleRate = 44100.0;     // the rate it was recorded or synthesised at
    int index = 0;                   // 0..10 for a built-in IR, -1 for a custom one
    juce::String name;               // the name shown for it
    // A restored state's samples, while still in the document's characters:
    // `buffer` stays empty until the worker has decoded them, since decoding a
    // minute of stereo would hold the host's thread for tens of milliseconds.
    CustomIRState::EncodedSamples encoded;

    // The IR's shape, whether its samples are decoded yet or not.
    int numChannels() const noexcept
    {
        return encoded.block != nullptr ? encoded.numChannels : buffer.getNumChannels();
    }
    int numSamples() const noexcept
    {
        return encoded.block != nullptr ? encoded.numSamples : buffer.getNumSamples();
    }
};

class IRWorker;

// Everything between a source IR and the engine the audio thread plays.
//
// A new source, or a change of how it is shaped, asks for a rebuild. A new
// source (a program, a restored state, a file) is built at once; a change of
// shaping is debounced: the rebuild runs once nothing has been asked for 150 ms,
// so a dragged stretch control builds one engine, not fifty. The rebuild
// (resampling, stretching, reversing, then planning and transforming the engine:
// most of a second for a minute of stereo) runs on the worker thread that all
// pipelines share, woken when there is work, and under no lock the editor, the
// host's state calls or the audio thread take; it ends in the hand-over, where
// the audio thread picks the engine up at the start of a block and hands the
// previous one back to be freed there.
class IRPipeline
{
public:
    struct Shaping
    {
        float stretch = 1.0f;
        bool reverse = false;
        bool normalise = true;

        bool operator== (const Shaping& other) const noexcept
        {
            return stretch == other.stretch && reverse == other.reverse && normalise == other.normalise;
        }
    };
    // Read on the building thread when a rebuild starts.
    using ShapingReader = std::function<Shaping()>;
    using MillisecondClock = juce::uint32 (*)();

    explicit IRPipeline (ShapingReader readShaping);
    ~IRPipeline();

    // Any thread but the audio thread: `source` becomes the IR in force
    // and is built at once.
    void install (IRSource source);
    // The program's built-in IR. A synthesised one is made at 48 kHz
    // and resampled to the rate it plays at, as a recording is: the same room
    // at every rate, whenever it was picked, its stretched band where it is at
    // 48 kHz.
    void installBuiltIn (int index);
    // A user's file, read on the calling thread; a refusal, with its reason,
    // leaves the current source in place.
    juce::Result installFile (const juce::File& file);
    // The same, read on the worker so the caller (the editor) does not wait for
    // a minute of audio to decode. A source installed in the meantime wins: the
    // file's is then dropped. `done` runs on the message thread with the outcome.
    void installFileInBackground (const juce::File& file, std::function<void (juce::Result)> done);
    // True from a background request until its outcome is posted; a request
    // replaced by a newer one before the worker took it is never answered.
    bool isReadingFile() const noexcept { return filesOutstanding.load() > 0; }
    // The IR in force; null until one was installed. Its samples may still
    // be encoded (see IRSource::encoded) until the next rebuild or flush().
    std::shared_ptr<const IRSource> source() const;

    // Any thread, the audio thread included (it stores two atomics and posts a
    // semaphore): a change of shaping, built once 150 ms pass without another.
    void requestRebuild() noexcept;
    bool rebuildOwed() const noexcept { return owed.load(); }

    // Builds for the new rate at once, leaving the engine waiting
    // in the hand-over, so the first block after preparation plays through it.
    // Nothing is built before the first preparation: no block can play it.
    void prepare (double sampleRate);
    // Runs an owed rebuild now, on the calling thread, debounced or not, and
    // waits for one under way: for offline renders and non-real-time blocks
    // that must play the IR in force. Returns at once when nothing is
    // owed or under way, without taking a lock.
    void flush();
    // One turn of the worker for this pipeline: frees what the audio thread
    // handed back and rebuilds when a new source is owed or the quiet interval
    // has passed. Tests call it to step the debounce themselves.
    void service();

    EngineHandOver& handOver() noexcept { return engines; }
    // Any thread: the loudest octave's power gain of the engine built last
    // (ConvolutionEngine::loudestOctavePower), normalisation included; 0 before
    // the first. What the shimmer's loop is held by, for the reported tail.
    float builtIRPower() const noexcept { return irPower.load (std::memory_order_relaxed); }
    double sampleRate() const noexcept { return rate.load(); }

    // The clock the debounce reads; replaceable so the quiet interval can be
    // checked without waiting in real time.
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock = clock; }

    static constexpr juce::uint32 quietIntervalMs = 150;

private:
    friend class IRWorker;

    // The worker's turn: a file asked for, then service(); returns how long the
    // worker may sleep before this pipeline's debounced rebuild falls due.
    std::optional<juce::uint32> workerTurn();
    void wakeWorker() noexcept;
    // With `always` false, an engine like the one last published (same source,
    // shaping and rate: a host echoing a value it was sent) is not
    // built again, so the one playing keeps its history instead of fading into
    // an empty copy of itself.
    void rebuild (bool always = false);
    // The gain that normalises `shaped`, `source` shaped for `hostRate`: the
    // one the same IR gets at 48 kHz, so it plays at one level at every rate.
    static float levelGain (const IRSource& source, const juce::AudioBuffer<float>& shaped, double hostRate,
                            const Shaping& shaping);
    static IRSource builtIn (int index);
    // The source with its samples decoded, in force from now on unless another
    // was installed meanwhile (then null).
    std::shared_ptr<const IRSource> decoded (std::shared_ptr<const IRSource> source);
    void readRequestedFile();
    // Makes `source` the one in force and asks for a rebuild; with
    // `onlyAfterInstalls`, only if no other source was installed since that count.
    void publishSource (std::shared_ptr<const IRSource> source,
                        std::optional<juce::uint64> onlyAfterInstalls);

    ShapingReader readShaping;
    // Before the hand-over, which wakes it when the audio thread hands an engine back.
    std::shared_ptr<IRWorker> worker;
    EngineHandOver engines;

    mutable std::mutex sourceMutex; // held only to copy or swap the pointer
    std::shared_ptr<const IRSource> current;
    juce::uint64 installs = 0; // counts sources installed, under sourceMutex

    struct FileRequest
    {
        juce::File file;
        juce::uint64 installsBefore = 0;
        std::function<void (juce::Result)> done;
    };
    std::mutex requestMutex;
    std::optional<FileRequest> fileRequest;
    std::atomic<bool> fileRequested{false};
    std::atomic<int> filesOutstanding{0};

    std::atomic<bool> owed{false};
    // A new source is owed: built at the next turn, without the quiet interval.
    std::atomic<bool> urgent{false};
    // Between the worker or a flush taking a request and publishing its engine.
    std::atomic<bool> building{false};
    std::atomic<bool> prepared{false};
    std::atomic<juce::uint32> lastRequestMs{0};
    std::atomic<MillisecondClock> millisecondClock{&juce::Time::getMillisecondCounter};
    std::atomic<double> rate{44100.0};
    std::atomic<float> irPower{0.0f};

    // One rebuild at a time, so the IR installed last is published last.
    std::mutex rebuildMutex;
    // What the engine last published was built from; under rebuildMutex.
    struct Built
    {
        std::shared_ptr<const IRSource> source;
        Shaping shaping;
        double rate = 0.0;
    };
    std::optional<Built> lastBuilt;

    JUCE_DECLARE_NON_COPYABLE (IRPipeline)
};
