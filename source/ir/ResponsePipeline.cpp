/*
 * Keeps the current response source and turns it into convolution engines for the audio thread.
 * Installing a source, from a caller or from a file read on the worker, swaps the shared pointer
 * under sourceMutex and marks a rebuild as owed. The worker's polling loop, flush() or prepare()
 * then clears that mark and runs rebuild(), which decodes the samples if need be, shapes them for
 * the host rate and publishes a new engine to the hand-over. rebuildMutex lets one rebuild run at
 * a time, while sourceMutex is held only for short copies and swaps.
 */
#include "ResponsePipeline.h"

#include "FactoryPresets.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"
#include "ir/ResponseFile.h"

ResponsePipeline::ResponsePipeline (ShapingReader reader)
    : readShaping (std::move (reader)), worker ([this] { run(); })
{
}

ResponsePipeline::~ResponsePipeline()
{
    {
        const std::lock_guard<std::mutex> lock (wakeMutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void ResponsePipeline::run()
{
    std::unique_lock<std::mutex> lock (wakeMutex);
    while (!stopping)
    {
        // requestRebuild() stores atomics without notifying, so a debounced rebuild is noticed
        // through the timeout; only a file request or shutdown ends the wait early.
        wake.wait_for (lock, std::chrono::milliseconds (pollIntervalMs),
                       [this] { return stopping || fileRequested.load(); });
        if (stopping)
            break;
        lock.unlock();
        readRequestedFile();
        service();
        lock.lock();
    }
}

namespace
{
// A user's file as a custom source, or its refusal.
std::pair<ResponseSource, juce::Result> readFile (const juce::File& file)
{
    auto response = ResponseFile::read (file);
    return {{std::move (response.buffer),
             response.sampleRate,
             -1,
             file.getFileNameWithoutExtension().toUpperCase(),
             {}},
            response.result};
}
} // namespace

void ResponsePipeline::install (ResponseSource source)
{
    publishSource (std::make_shared<const ResponseSource> (std::move (source)), std::nullopt);
}

void ResponsePipeline::publishSource (std::shared_ptr<const ResponseSource> source,
                                      std::optional<juce::uint64> onlyAfterInstalls)
{
    {
        const std::lock_guard<std::mutex> lock (sourceMutex);
        // With 4 installs counted at the request and 5 now, another source came in between, and
        // this one is dropped without asking for a rebuild.
        if (onlyAfterInstalls.has_value() && installs != *onlyAfterInstalls)
            return;
        current.swap (source);
        ++installs;
    }
    // The previous source, if nobody else holds it, is freed here, outside the lock.
    source.reset();
    requestRebuild();
}

juce::Result ResponsePipeline::installFile (const juce::File& file)
{
    auto [source, result] = readFile (file);
    if (result.wasOk())
        install (std::move (source));
    return result;
}

void ResponsePipeline::installFileInBackground (const juce::File& file,
                                                std::function<void (juce::Result)> done)
{
    FileRequest request{file, 0, std::move (done)};
    {
        const std::lock_guard<std::mutex> lock (sourceMutex);
        request.installsBefore = installs;
    }
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        // A request still waiting is replaced and its `done` is never called, so the newer one
        // takes over its count: two quick requests raise it by 1, and the single answer lowers it
        // by 1.
        if (!fileRequest.has_value())
            ++filesOutstanding;
        fileRequest = std::move (request);
    }
    {
        const std::lock_guard<std::mutex> lock (wakeMutex);
        fileRequested = true;
    }
    wake.notify_all();
}

void ResponsePipeline::readRequestedFile()
{
    // Cleared before the request is taken: one queued after this raises the flag again, whereas
    // clearing it afterwards could wipe that signal and leave the file waiting.
    fileRequested = false;
    std::optional<FileRequest> request;
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        request.swap (fileRequest);
    }
    if (!request.has_value())
        return;

    auto [source, result] = readFile (request->file);
    // A source installed since the request was made is the newer choice.
    if (result.wasOk())
        publishSource (std::make_shared<const ResponseSource> (std::move (source)), request->installsBefore);

    if (request->done != nullptr)
        juce::MessageManager::callAsync ([done = std::move (request->done), outcome = result]
                                         { done (outcome); });
    --filesOutstanding;
}

void ResponsePipeline::installBuiltIn (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    auto response = BuiltInIR::load (index, rate.load());
    install ({std::move (response.buffer),
              response.sampleRate,
              index,
              kPresets[static_cast<size_t> (index)].name,
              {}});
}

std::shared_ptr<const ResponseSource> ResponsePipeline::source() const
{
    const std::lock_guard<std::mutex> lock (sourceMutex);
    return current;
}

void ResponsePipeline::requestRebuild() noexcept
{
    // The time first: whoever sees the request also sees when it was made.
    lastRequestMs = millisecondClock.load()();
    owed = true;
}

void ResponsePipeline::prepare (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    blockSize = juce::jmax (1, maximumBlockSize);

    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    owed = false;
    rebuild();
}

void ResponsePipeline::flush()
{
    // Taken before `owed` is looked at, since the worker clears it before building: waiting here
    // lets a rebuild under way publish first.
    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    if (owed.exchange (false))
        rebuild();
}

void ResponsePipeline::service()
{
    engines.releaseRetired();

    // Held across the check and the rebuild, so a caller stepping the debounce
    // itself finds the rebuild the worker started already published.
    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    // Unsigned subtraction survives the counter's wrap: a request at 4294967290 seen at 10 is 16
    // ms old.
    if (!owed.load() || millisecondClock.load()() - lastRequestMs.load() < quietIntervalMs)
        return;

    // Cleared before the build, so a change requested while it runs sets it again and gets a
    // rebuild of its own.
    owed = false;
    rebuild();
}

std::shared_ptr<const ResponseSource> ResponsePipeline::decoded (std::shared_ptr<const ResponseSource> source)
{
    auto copy = std::make_shared<ResponseSource> (*source);
    copy->buffer = source->encoded.decode();
    copy->encoded = {};

    std::shared_ptr<const ResponseSource> result = copy;
    {
        // The same choice, only decoded: not counted as an install, so a file
        // requested before the restore still loses to it.
        const std::lock_guard<std::mutex> lock (sourceMutex);
        // Another source was installed while this one was decoding. Null ends this rebuild, and
        // that install's own request brings the next.
        if (current != source)
            return nullptr;
        current = result;
    }
    return result;
}

void ResponsePipeline::rebuild()
{
    auto response = source();
    if (response != nullptr && response->encoded.block != nullptr)
        response = decoded (std::move (response));
    // Nothing is published for a missing or empty source, so the hand-over keeps what it had.
    if (response == nullptr || response->buffer.getNumSamples() == 0 ||
        response->buffer.getNumChannels() == 0)
        return;

    const auto shaping = readShaping();
    const auto hostRate = rate.load();
    const auto shaped =
        IRShaping::shape (response->buffer, response->sampleRate, hostRate, shaping.stretch, shaping.reverse);
    engines.publish (
        std::make_unique<ConvolutionEngine> (shaped, shaping.normalise, blockSize.load(), hostRate));
}
