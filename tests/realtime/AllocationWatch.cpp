/*
 * Stands in for the C and C++ allocation functions and three pthread lock calls, so that heap and
 * lock use on a watched thread can be counted. Each replacement reports to note() and then hands
 * the request to the C library's own implementation. A Watch stores its Region in a thread-local
 * pointer, and note() adds the call and its stack to that region. prepareAllocationWatch() has to
 * run before the first Watch, and printRegion() reports what was gathered.
 */
#include "AllocationWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>

extern "C"
{
    // These glibc entry points reach the real allocator without a dlsym lookup, which may itself
    // allocate and so come back into the replacements.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
thread_local Region* watched = nullptr;
// Set while note() works: backtrace and dladdr may allocate or lock, and those calls would
// otherwise re-enter note() without end and be counted.
thread_local bool recording = false;

enum class Kind
{
    allocation,
    release,
    lock
};

bool hasFrameIn (const char* module, void* const* frames, int depth)
{
    // Frame 0 is the recording code in this file, so the search starts at its caller.
    for (int f = 1; f < depth; ++f)
    {
        Dl_info info{};
        if (dladdr (frames[f], &info) != 0 && info.dli_fname != nullptr &&
            std::strstr (info.dli_fname, module) != nullptr)
            return true;
    }
    return false;
}

void note (Kind kind, const char* call)
{
    auto* region = watched;
    if (region == nullptr || recording)
        return;

    recording = true;
    void* frames[40];
    const auto depth = backtrace (frames, 40);
    if (region->module != nullptr && !hasFrameIn (region->module, frames, depth))
    {
        recording = false;
        return;
    }

    (kind == Kind::allocation ? region->allocations
     : kind == Kind::release  ? region->frees
                              : region->locks)++;
    // Counting goes on once the slots are full: with six slots, the seventh call gets slot 6,
    // stores no trace, and still raises numTraces to 7.
    const auto slot = region->numTraces++;
    if (slot < Region::maxTraces)
    {
        auto& trace = region->traces[slot];
        trace.call = call;
        trace.depth = depth;
        std::copy (frames, frames + depth, trace.frames);
    }
    recording = false;
}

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
        // Freeing null releases nothing, so it isn't counted.
        if (pointer != nullptr)
            note (Kind::release, "free");
        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Constant-initialised, so no hidden guard lock is taken here; threads that race on the
        // first call look up and store the same address.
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
    // Goes straight to the C library so that one new counts once, under its own name. Zero bytes
    // become one, so a null result means the memory ran out.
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
    // The unsized form does the counting, so a sized delete is still one release.
    operator delete (pointer);
}

void operator delete[] (void* pointer, size_t) noexcept
{
    operator delete[] (pointer);
}

Watch::Watch (Region& region)
{
    watched = &region;
}

Watch::~Watch()
{
    // Clears the pointer instead of restoring an earlier one, so watches on one thread must not be
    // nested.
    watched = nullptr;
}

void printRegion (const Region& region)
{
    std::printf ("%s: %d allocations, %d frees, %d locks\n", region.name, region.allocations.load(),
                 region.frees.load(), region.locks.load());
    std::fflush (stdout);

    // numTraces may exceed the stored traces: after nine calls it is 9, and six are printed.
    const auto traces = std::min (region.numTraces.load(), Region::maxTraces);
    for (int t = 0; t < traces; ++t)
    {
        std::printf ("--- %s, called from:\n", region.traces[t].call);
        // backtrace_symbols_fd writes directly to descriptor 1, past stdio's buffer; without the
        // flush, headings could appear after their stacks.
        std::fflush (stdout);
        backtrace_symbols_fd (region.traces[t].frames, region.traces[t].depth, 1);
    }
}

void prepareAllocationWatch()
{
    void* warmUp[4];
    backtrace (warmUp, 4);
}
