#pragma once

// Counts heap allocations, frees and lock acquisitions made by a thread while it
// has marked itself as watched. Linking AllocationWatch.cpp replaces the allocator
// and the lock entry points for the whole program, loaded plug-in modules
// included; the replacements only count on a watched thread.

#include <atomic>

// Counters and the first few call stacks for one watched stretch of code.
struct Region
{
    // With a module, only calls made with code of that module on the stack count
    // (the module's file name contains the given text): what a host does around
    // its call into a plug-in is the host's business.
    explicit Region (const char* regionName, const char* onlyWithModule = nullptr)
        : name (regionName), module (onlyWithModule)
    {
    }

    const char* name;
    const char* module;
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

// Marks the calling thread as watched for the lifetime of the object.
struct Watch
{
    explicit Watch (Region& region);
    ~Watch();
    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;
};

// Prints the counters and the recorded call stacks.
void printRegion (const Region& region);

// The first backtrace loads the unwinder; call this before anything is watched.
void prepareAllocationWatch();
