// Counts heap allocations, frees and lock acquisitions made on the audio thread
// while it is inside processBlock, during a session where everything else a host
// and a user can do happens on other threads at the same time. Any count above
// zero fails the check and prints where the call came from.
//
// The allocator and the lock entry points are replaced for the whole program; the
// replacements only count while the calling thread has marked itself as watched.

#include "Parameters.h"
#include "StressScenario.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Counters and the first few call stacks for one watched stretch of code.
struct Region
{
    explicit Region (const char* regionName) : name (regionName) {}

    const char* name;
    std::atomic<int> allocations{0}, frees{0}, locks{0};

    static constexpr int maxTraces = 6;
    struct Trace
    {
        const char* call = nullptr;
        int depth = 0;
        void* frames[40];
    } traces[maxTraces];
    std::atomic<int> numTraces{0};

    int total() const { return allocations + frees + locks; }
};

Region processBlockRegion ("processBlock");
Region deliveryRegion ("parameter change delivered on the audio thread");

thread_local Region* watched = nullptr;
thread_local bool recording = false;

enum class Kind
{
    allocation,
    release,
    lock
};

void note (Kind kind, const char* call)
{
    auto* region = watched;
    if (region == nullptr || recording)
        return;

    recording = true;
    (kind == Kind::allocation ? region->allocations
     : kind == Kind::release  ? region->frees
                              : region->locks)++;
    const auto slot = region->numTraces++;
    if (slot < Region::maxTraces)
    {
        auto& trace = region->traces[slot];
        trace.call = call;
        trace.depth = backtrace (trace.frames, 40);
    }
    recording = false;
}

// Marks the calling thread as watched for the lifetime of the object.
struct Watch
{
    explicit Watch (Region& region) { watched = &region; }
    ~Watch() { watched = nullptr; }
};

template <typename Function> Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        note (Kind::allocation, "malloc");
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        note (Kind::allocation, "calloc");
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        note (Kind::allocation, "realloc");
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        note (Kind::allocation, "memalign");
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note (Kind::allocation, "aligned_alloc");
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        note (Kind::allocation, "posix_memalign");
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            note (Kind::release, "free");
        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static std::atomic<int (*) (pthread_mutex_t*)> real{nullptr};
        if (real.load() == nullptr)
            real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        note (Kind::lock, "pthread_mutex_lock");
        return real.load() (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static std::atomic<int (*) (pthread_rwlock_t*)> real{nullptr};
        if (real.load() == nullptr)
            real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        note (Kind::lock, "pthread_rwlock_rdlock");
        return real.load() (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static std::atomic<int (*) (pthread_rwlock_t*)> real{nullptr};
        if (real.load() == nullptr)
            real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        note (Kind::lock, "pthread_rwlock_wrlock");
        return real.load() (lock);
    }
}

// The C++ allocation functions, so a report says which of the two families was used.
void* operator new (size_t size)
{
    note (Kind::allocation, "operator new");
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    note (Kind::allocation, "operator new[]");
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* pointer) noexcept
{
    if (pointer != nullptr)
        note (Kind::release, "operator delete");
    __libc_free (pointer);
}

void operator delete[] (void* pointer) noexcept
{
    if (pointer != nullptr)
        note (Kind::release, "operator delete[]");
    __libc_free (pointer);
}

void operator delete (void* pointer, size_t) noexcept
{
    operator delete (pointer);
}

void operator delete[] (void* pointer, size_t) noexcept
{
    operator delete[] (pointer);
}

namespace
{
void printRegion (const Region& region)
{
    std::printf ("%s: %d allocations, %d frees, %d locks\n", region.name, region.allocations.load(),
                 region.frees.load(), region.locks.load());
    std::fflush (stdout);

    const auto traces = std::min (region.numTraces.load(), Region::maxTraces);
    for (int t = 0; t < traces; ++t)
    {
        std::printf ("--- %s, called from:\n", region.traces[t].call);
        std::fflush (stdout);
        backtrace_symbols_fd (region.traces[t].frames, region.traces[t].depth, 1);
    }
}

// Parameters whose changes the processor listens to, and one it does not.
bool isListened (const juce::String& id)
{
    return id == VorloParams::stretch || id == VorloParams::direction || id == VorloParams::normalize;
}
} // namespace

int main()
{
    // The first backtrace loads the unwinder; do it before anything is watched.
    void* warmUp[4];
    backtrace (warmUp, 4);

    juce::ScopedJuceInitialiser_GUI juce;
    VorloProcessor processor;

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* id : VorloParams::hostOrder)
        parameters.push_back (processor.apvts.getParameter (id));

    // Hosts also deliver automation on the audio thread, through the parameter's own
    // notification, exactly as the VST3 client does between blocks. The framework
    // takes its listener locks there (one or two, depending on whether the value
    // changed) whatever the processor does; what the processor adds on top must be
    // nothing, so no change of a parameter it listens to may cost more than the
    // dearest change of a parameter it ignores.
    int blocks = 0, deliveries = 0, listenedDeliveries = 0;
    int mostLocksIgnored = 0, mostLocksListened = 0, allocatingDeliveries = 0;
    juce::Random random (4);

    StressScenario::Options options;
    const auto report = StressScenario::run (
        processor, options,
        [&] (VorloProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            // In bursts, like the other automation, so rebuilds still land in play.
            if (++blocks / 400 % 2 == 1)
            {
                const Watch watch (processBlockRegion);
                p.processBlock (buffer, midi);
                return;
            }

            auto* parameter =
                parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))];
            const auto value = random.nextFloat();
            const auto locksBefore = deliveryRegion.locks.load();
            const auto allocationsBefore = deliveryRegion.allocations + deliveryRegion.frees;
            {
                const Watch watch (deliveryRegion);
                parameter->setValueNotifyingHost (value);
            }
            const auto locks = deliveryRegion.locks.load() - locksBefore;
            const auto allocations = deliveryRegion.allocations + deliveryRegion.frees - allocationsBefore;
            ++deliveries;

            allocatingDeliveries += allocations > 0 ? 1 : 0;
            if (isListened (parameter->paramID))
            {
                ++listenedDeliveries;
                mostLocksListened = std::max (mostLocksListened, locks);
            }
            else
            {
                mostLocksIgnored = std::max (mostLocksIgnored, locks);
            }

            const Watch watch (processBlockRegion);
            p.processBlock (buffer, midi);
        });

    StressScenario::print (report);
    printRegion (processBlockRegion);
    std::printf ("%d parameter changes delivered on the audio thread (%d to parameters the processor "
                 "listens to): at most %d lock(s) for an ignored parameter, %d for a listened one; "
                 "%d deliveries allocated\n",
                 deliveries, listenedDeliveries, mostLocksIgnored, mostLocksListened, allocatingDeliveries);
    const auto deliveriesClean = mostLocksListened <= mostLocksIgnored && allocatingDeliveries == 0;
    if (!deliveriesClean)
        printRegion (deliveryRegion);

    const auto passed = report.blocks >= 10000 && report.handovers > 0 && report.programChanges > 0 &&
                        report.stateRestores > 0 && report.responseLoads > 0 &&
                        processBlockRegion.total() == 0 && deliveriesClean &&
                        report.nonFiniteOutputBlocks == 0;
    std::printf ("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
