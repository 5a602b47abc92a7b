#include "IRPipeline.h"

#include "FactoryPresets.h"
#include "ir/BuiltInIR.h"
#include "ir/IRFile.h"
#include "ir/IRShaping.h"

#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <thread>
#include <vector>

// The one thread that serves every pipeline in the process: it reads files asked
// for in the background, builds engines and frees the ones the audio threads
// handed back. It sleeps on a semaphore, which any thread may post without a lock
// (the audio thread included), until there is work or a debounced rebuild falls
// due. It lives while a pipeline does, so a host that unloads the plug-in finds
// no thread of its code still running.
class IRWorker
{
public:
    static std::shared_ptr<IRWorker> shared()
    {
        static std::mutex mutex;
        static std::weak_ptr<IRWorker> instance;
        const std::lock_guard<std::mutex> lock (mutex);
        auto worker = instance.lock();
        if (worker == nullptr)
        {
            worker = std::make_shared<IRWorker>();
            instance = worker;
        }
        return worker;
    }

    IRWorker()
    {
        sem_init (&signal, 0, 0);
        thread = std::thread ([this] { run(); });
    }

    ~IRWorker()
    {
        stopping = true;
        wake();
        thread.join();
        sem_destroy (&signal);
    }

    void attach (IRPipeline& pipeline)
    {
        const std::lock_guard<std::mutex> lock (listMutex);
        pipelines.push_back (&pipeline);
    }

    // Returns once no turn of `pipeline` is under way or can start.
    void detach (IRPipeline& pipeline)
    {
        {
            std::unique_lock<std::mutex> lock (listMutex);
            pipelines.erase (std::remove (pipelines.begin(), pipelines.end(), &pipeline), pipelines.end());
            turnEnded.wait (lock, [&] { return serving != &pipeline; });
        }
        // The pass under way may have skipped the pipeline after this one.
        wake();
    }

    void wake() noexcept { sem_post (&signal); }

private:
    void run()
    {
        // Named, so a profiler or a host's thread list shows whose thread it is.
        pthread_setname_np (pthread_self(), "vorlo-responses");
        while (!stopping.load())
        {
            // Posts made before this point are all served by the pass below.
            while (sem_trywait (&signal) == 0)
            {
            }

            std::optional<juce::uint32> sleepMs;
            for (size_t i = 0;; ++i)
            {
                IRPipeline* pipeline = nullptr;
                {
                    const std::lock_guard<std::mutex> lock (listMutex);
                    if (i >= pipelines.size())
                        break;
                    pipeline = serving = pipelines[i];
                }
                const auto due = pipeline->workerTurn();
                {
                    const std::lock_guard<std::mutex> lock (listMutex);
                    serving = nullptr;
                }
                turnEnded.notify_all();
                if (due.has_value())
                    sleepMs = std::min (sleepMs.value_or (*due), *due);
            }

            if (stopping.load())
                break;
            if (!sleepMs.has_value())
            {
                sem_wait (&signal);
                continue;
            }
            timespec until{};
            clock_gettime (CLOCK_MONOTONIC, &until);
            const auto nanoseconds = static_cast<long long> (until.tv_nsec) + 1000000LL * *sleepMs;
            until.tv_sec += static_cast<time_t> (nanoseconds / 1000000000LL);
            until.tv_nsec = static_cast<long> (nanoseconds % 1000000000LL);
            sem_clockwait (&signal, CLOCK_MONOTONIC, &until);
        }
    }

    sem_t signal;
    std::atomic<bool> stopping{false};

    std::mutex listMutex;
    std::condition_variable turnEnded;
    std::vector<IRPipeline*> pipelines;
    IRPipeline* serving = nullptr;

    std::thread thread;
};

IRPipeline::IRPipeline (ShapingReader reader)
    : readShaping (std::move (reader)), worker (IRWorker::shared()), engines ([this] { wakeWorker(); })
{
    worker->attach (*this);
}

IRPipeline::~IRPipeline()
{
    worker->detach (*this);
}

void IRPipeline::wakeWorker() noexcept
{
    worker->wake();
}

std::optional<juce::uint32> IRPipeline::workerTurn()
{
    if (fileRequested.load())
        readRequestedFile();
    service();

    if (!owed.load() || !prepared.load())
        return std::nullopt;
    if (urgent.load())
        return 0u;
    const auto waited = millisecondClock.load()() - lastRequestMs.load();
    return waited >= quietIntervalMs ? 0u : quietIntervalMs - waited;
}

namespace
{
// A user's file as a custom source, or its refusal.
std::pair<IRSource, juce::Result> readFile (const juce::File& file)
{
    auto ir = IRFile::read (file);
    return {{std::move (ir.buffer), ir.sampleRate, -1, file.getFileNameWithoutExtension().toUpperCase(), {}},
            ir.result};
}
} // namespace

void IRPipeline::install (IRSource source)
{
    publishSource (std::make_shared<const IRSource> (std::move (source)), std::nullopt);
}

void IRPipeline::publishSource (std::shared_ptr<const IRSource> source,
                                std::optional<juce::uint64> onlyAfterInstalls)
{
    {
        const std::lock_guard<std::mutex> lock (sourceMutex);
        if (onlyAfterInstalls.has_value() && installs != *onlyAfterInstalls)
            return;
        current.swap (source);
        ++installs;
    }
    // The previous source, if nobody else holds it, is freed here, outside the lock.
    source.reset();
    // A new choice is heard as soon as it is built: nothing to wait out.
    urgent = true;
    requestRebuild();
}

juce::Result IRPipeline::installFile (const juce::File& file)
{
    auto [source, result] = readFile (file);
    if (result.wasOk())
        install (std::move (source));
    return result;
}

void IRPipeline::installFileInBackground (const juce::File& file, std::function<void (juce::Result)> done)
{
    FileRequest request{file, 0, std::move (done)};
    {
        const std::lock_guard<std::mutex> lock (sourceMutex);
        request.installsBefore = installs;
    }
    {
        const std::lock_guard<std::mutex> lock (requestMutex);
        if (!fileRequest.has_value())
            ++filesOutstanding;
        fileRequest = std::move (request);
    }
    fileRequested = true;
    wakeWorker();
}

void IRPipeline::readRequestedFile()
{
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
        publishSource (std::make_shared<const IRSource> (std::move (source)), request->installsBefore);

    if (request->done != nullptr)
        juce::MessageManager::callAsync ([done = std::move (request->done), outcome = result]
                                         { done (outcome); });
    --filesOutstanding;
}

void IRPipeline::installBuiltIn (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    install (builtIn (index));
}

IRSource IRPipeline::builtIn (int index)
{
    auto ir = BuiltInIR::load (index, BuiltInIR::synthesisRate);
    return {std::move (ir.buffer), ir.sampleRate, index, kPresets[static_cast<size_t> (index)].name, {}};
}

std::shared_ptr<const IRSource> IRPipeline::source() const
{
    const std::lock_guard<std::mutex> lock (sourceMutex);
    return current;
}

void IRPipeline::requestRebuild() noexcept
{
    // The time first: whoever sees the request also sees when it was made.
    lastRequestMs = millisecondClock.load()();
    owed = true;
    wakeWorker();
}

void IRPipeline::prepare (double sampleRate)
{
    rate = sampleRate;

    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    prepared = true;
    // The chain hands back the engines it played when it is prepared.
    rebuild (true);
}

void IRPipeline::flush()
{
    if (!owed.load() && !building.load())
        return;
    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    if (owed.load())
        rebuild();
}

void IRPipeline::service()
{
    engines.releaseRetired();

    // Held across the check and the rebuild, so a caller stepping the debounce
    // itself finds the rebuild the worker started already published.
    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    if (!owed.load() || !prepared.load())
        return;
    if (!urgent.load() && millisecondClock.load()() - lastRequestMs.load() < quietIntervalMs)
        return;
    rebuild();
}

std::shared_ptr<const IRSource> IRPipeline::decoded (std::shared_ptr<const IRSource> source)
{
    auto copy = std::make_shared<IRSource> (*source);
    copy->buffer = source->encoded.decode();
    copy->encoded = {};

    std::shared_ptr<const IRSource> result = copy;
    {
        // The same choice, only decoded: not counted as an install, so a file
        // requested before the restore still loses to it.
        const std::lock_guard<std::mutex> lock (sourceMutex);
        if (current != source)
            return nullptr;
        current = result;
    }
    return result;
}

float IRPipeline::levelGain (const IRSource& source, const juce::AudioBuffer<float>& shaped, double hostRate,
                             const Shaping& shaping)
{
    // The level is set where the whole band an IR covers is measured: at
    // 48 kHz. Measured over the band of another rate, an IR that is not
    // flat (every room darkens) would come out louder or quieter there.
    constexpr double levelRate = 48000.0;
    if (hostRate == levelRate)
        return ConvolutionEngine::normalisingGain (shaped);
    return ConvolutionEngine::normalisingGain (
        IRShaping::shape (source.buffer, source.sampleRate, levelRate, shaping.stretch, shaping.reverse));
}

void IRPipeline::rebuild (bool always)
{
    // Taken under the rebuild lock: `building` says a request is being served
    // until its engine is in the hand-over, and a request made from here on,
    // shaping read after it, is served by another rebuild.
    building = true;
    owed = false;
    urgent = false;
    const auto hostRate = rate.load();
    auto ir = source();
    if (ir != nullptr && ir->encoded.block != nullptr)
        ir = decoded (std::move (ir));
    if (ir == nullptr || ir->buffer.getNumSamples() == 0 || ir->buffer.getNumChannels() == 0)
    {
        building = false;
        return;
    }

    const Built inputs{ir, readShaping(), hostRate};
    if (!always && lastBuilt.has_value() && lastBuilt->source == inputs.source &&
        lastBuilt->shaping == inputs.shaping && lastBuilt->rate == inputs.rate)
    {
        building = false;
        return;
    }
    const auto& shaping = inputs.shaping;
    const auto shaped =
        IRShaping::shape (ir->buffer, ir->sampleRate, hostRate, shaping.stretch, shaping.reverse);
    const auto gain = shaping.normalise ? levelGain (*ir, shaped, hostRate, shaping) : 1.0f;
    auto engine = std::make_unique<ConvolutionEngine> (shaped, gain, hostRate);
    irPower.store (engine->loudestOctavePower(), std::memory_order_relaxed);
    engines.publish (std::move (engine));
    lastBuilt = inputs;
    building = false;
}
