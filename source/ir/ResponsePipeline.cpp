#include "ResponsePipeline.h"

#include "FactoryPresets.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"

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
        wake.wait_for (lock, std::chrono::milliseconds (pollIntervalMs), [this] { return stopping; });
        if (stopping)
            break;
        lock.unlock();
        service();
        lock.lock();
    }
}

void ResponsePipeline::install (ResponseSource source)
{
    auto installed = std::make_shared<const ResponseSource> (std::move (source));
    {
        const std::lock_guard<std::mutex> lock (sourceMutex);
        current.swap (installed);
    }
    // The previous source, if nobody else holds it, is freed here, outside the lock.
    installed.reset();
    requestRebuild();
}

void ResponsePipeline::installBuiltIn (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    // The noise generator is this pipeline's own and is used only here.
    auto response = BuiltInIR::load (index, rate.load(), synthesisNoise);
    install ({std::move (response.buffer), response.sampleRate, index,
              kPresets[static_cast<size_t> (index)].name});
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
    if (!owed.load() || millisecondClock.load()() - lastRequestMs.load() < quietIntervalMs)
        return;

    owed = false;
    rebuild();
}

void ResponsePipeline::rebuild()
{
    const auto response = source();
    if (response == nullptr || response->buffer.getNumSamples() == 0 ||
        response->buffer.getNumChannels() == 0)
        return;

    const auto shaping = readShaping();
    const auto hostRate = rate.load();
    const auto shaped =
        IRShaping::shape (response->buffer, response->sampleRate, hostRate, shaping.stretch, shaping.reverse);
    engines.publish (std::make_unique<ConvolutionEngine> (shaped, shaping.normalise, blockSize.load()));
}
