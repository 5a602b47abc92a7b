/*
 * Drives hosted plug-ins and measures their cost in CPU time and memory, using Linux clocks, /proc
 * and glibc's heap figures. warmUp, irLevel and measureLoad call processBlock on the calling
 * thread; a caller runs warmUp first so that loading and fading in are not timed. warmUp also
 * dispatches JUCE messages through pumpMessages, so it belongs on the message thread. The /proc
 * readers return snapshots, to be compared before and after some work. BusyWatch instead samples
 * another thread from a thread of its own and shares its findings through currentStart, longest
 * and longestEnd.
 */
#include "Measure.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace juce
{
// The framework's own step of its message loop (what runDispatchLoopUntil uses,
// which is compiled out without modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

// The clock id decides whose time is read: the calling thread's alone or that of all threads in
// the process. Only the difference between two readings of the same clock is used.
double cpuSeconds (clockid_t clock)
{
    timespec ts{};
    clock_gettime (clock, &ts);
    return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
}

// Copies the part of the looping input that starts at `position` into `block`.
void fillBlock (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, int position)
{
    const auto length = input.getNumSamples();
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* out = block.getWritePointer (channel);
        // The modulo lets a mono input feed both output channels.
        const auto* in = input.getReadPointer (channel % input.getNumChannels());
        for (int i = 0; i < block.getNumSamples(); ++i)
            out[i] = in[(position + i) % length];
    }
}
} // namespace

// Dispatches messages for at least the given time and returns the longest single dispatch in
// milliseconds, or 0 if no message came. A message that has started runs to its end, so the call
// can take longer than asked.
double pumpMessages (int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
    double longest = 0.0;
    while (Clock::now() < end)
    {
        const auto start = Clock::now();
        if (!juce::dispatchNextMessageOnSystemQueue (true))
        {
            juce::Thread::sleep (1);
            continue;
        }
        longest =
            juce::jmax (longest, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    return longest;
}

// nextFloat lies in 0 to 1, so samples lie between -0.25 and 0.25. One generator fills channel 0
// and then channel 1, so the channels differ while the same seed repeats both.
juce::AudioBuffer<float> makeNoise (int numSamples, juce::uint32 seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    juce::AudioBuffer<float> noise (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (channel, i, 0.5f * (random.nextFloat() - 0.5f));
    return noise;
}

// Runs until both limits are met: wall time, for work on the plug-in's other threads, and audio
// time, for fades that advance only with processed blocks. At 48 kHz with blocks of 128, 1.0 s of
// audio is 375 blocks.
void warmUp (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blockSize,
             double sampleRate, double wallSeconds, double audioSeconds)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = Clock::now();
    const auto blocksNeeded = static_cast<long> (audioSeconds * sampleRate / blockSize);
    int position = 0;

    for (long done = 0;; ++done)
    {
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        if (elapsed >= wallSeconds && done >= blocksNeeded)
            break;

        fillBlock (block, input, position);
        position = (position + blockSize) % input.getNumSamples();
        instance.processBlock (block, midi);

        // Leave room for the plug-in's own loader threads and message handling.
        if (done % 16 == 0)
            pumpMessages (1);
    }
}

// Returns loads in percent of real time. The instances play one after the other within a period
// and their times are summed, as if they shared one audio callback. 3 s at 48 kHz in blocks of 128
// is 1125 periods; the floor of 64 keeps short runs with large blocks meaningful.
LoadFigures measureLoad (const std::vector<juce::AudioPluginInstance*>& instances,
                         const juce::AudioBuffer<float>& input, int blockSize, double sampleRate,
                         double audioSeconds, bool paced)
{
    const auto numBlocks = juce::jmax (64, static_cast<int> (audioSeconds * sampleRate / blockSize));
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double total = 0.0, worst = 0.0;
    std::vector<double> periods;
    // Reserved up front so that push_back does not allocate during the run, which would count
    // towards the process load.
    periods.reserve (static_cast<size_t> (numBlocks));
    const auto period =
        std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    auto deadline = Clock::now();
    const auto cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);

    for (int b = 0; b < numBlocks; ++b)
    {
        double periodSeconds = 0.0;
        for (auto* instance : instances)
        {
            fillBlock (block, input, (b * blockSize) % input.getNumSamples());
            // The thread's own CPU clock rather than the wall clock: on a shared
            // machine the wall clock also counts the time other processes held
            // the core.
            const auto start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            instance->processBlock (block, midi);
            periodSeconds += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
        }
        total += periodSeconds;
        worst = juce::jmax (worst, periodSeconds);
        periods.push_back (periodSeconds);

        if (paced)
        {
            // A late period is not made up for: the device's next callback
            // comes at the next period boundary, as after an overrun.
            const auto now = Clock::now();
            // Steps at least once and then past now. With a period of 2.67 ms and work that ends 3
            // ms after the last deadline, the first step is already late and the second, at 5.33
            // ms, is the one waited for.
            do
                deadline += period;
            while (deadline <= now);
            std::this_thread::sleep_until (deadline);
        }
    }

    // Covers all threads, so work the plug-in hands to its own threads shows up here but not in
    // total. The cost of this loop is included too.
    const auto cpu = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const auto audio = static_cast<double> (numBlocks) * blockSize / sampleRate;
    const auto periodSeconds = blockSize / sampleRate;
    // One period in a hundred takes longer than this.
    const auto percentile = periods.begin() + static_cast<std::ptrdiff_t> (periods.size() * 99 / 100);
    // For 1125 periods the index is 1113, leaving 11 longer ones above it; for the minimum of 64
    // it is 63, the maximum itself. The call reorders periods, so they are no longer in time order
    // afterwards.
    std::nth_element (periods.begin(), percentile, periods.end());
    return {100.0 * total / audio, 100.0 * worst / periodSeconds, 100.0 * cpu / audio,
            100.0 * *percentile / periodSeconds};
}

// Plays 0.3 s of silence to let earlier sound die away, then a single impulse, and returns the RMS
// of the output from 0.2 to 0.5 s after it. The dry impulse falls before that window, so what is
// left is the tail. Callers compare the result with exactly 0.0.
double irLevel (juce::AudioPluginInstance& instance, int blockSize, double sampleRate)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto silenceBlocks = static_cast<int> (0.3 * sampleRate / blockSize) + 1;
    for (int b = 0; b < silenceBlocks; ++b)
    {
        block.clear();
        instance.processBlock (block, midi);
    }

    const auto from = static_cast<juce::int64> (0.2 * sampleRate);
    const auto to = static_cast<juce::int64> (0.5 * sampleRate);
    double sum = 0.0;
    juce::int64 count = 0;
    for (juce::int64 start = 0; start < to; start += blockSize)
    {
        block.clear();
        if (start == 0)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, 0, 0.5f);
        instance.processBlock (block, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            // Blocks need not line up with the window. At 48 kHz it spans samples 9600 to 23999,
            // so with blocks of 128 only half of the last block counts.
            if (start + i < from || start + i >= to)
                continue;
            for (int channel = 0; channel < 2; ++channel)
                sum += juce::square (static_cast<double> (block.getSample (channel, i)));
            count += 2;
        }
    }
    return count > 0 ? std::sqrt (sum / static_cast<double> (count)) : 0.0;
}

// The first schedstat field is the thread's CPU time in nanoseconds. The thread id in the label
// keeps threads of the same name apart, and a thread that ends during the scan reads as 0.
std::vector<std::pair<juce::String, double>> threadCpuTimes()
{
    std::vector<std::pair<juce::String, double>> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        const auto schedstat = task.getChildFile ("schedstat").loadFileAsString();
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        result.emplace_back (name + " [" + task.getFileName() + "]",
                             schedstat.upToFirstOccurrenceOf (" ", false, false).getDoubleValue());
    }
    return result;
}

std::vector<int> findThreads (const juce::String& name)
{
    std::vector<int> ids;
    const auto self = juce::String (getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        // The main thread's id equals the process id, so this leaves it out. The kernel cuts
        // thread names to 15 characters, so name has to be given in that form.
        if (task.getFileName() != self && task.getChildFile ("comm").loadFileAsString().trim() == name)
            ids.push_back (task.getFileName().getIntValue());
    }
    return ids;
}

bool waitsInSleepOrPoll (int threadId)
{
    // The first field is the number of the system call the thread is blocked in.
    const auto call = juce::File ("/proc/self/task/" + juce::String (threadId) + "/syscall")
                          .loadFileAsString()
                          .upToFirstOccurrenceOf (" ", false, false)
                          .trim();
    // Call numbers differ between architectures, hence the SYS_ constants. A running thread's file
    // holds the word "running" and that of a finished one cannot be read; neither matches, so both
    // give false.
    static constexpr int waits[] = {
#ifdef SYS_poll // arm64 has only the newer call
        SYS_poll,
#endif
        SYS_ppoll, SYS_nanosleep, SYS_clock_nanosleep};
    for (const auto number : waits)
        if (call == juce::String (number))
            return true;
    return false;
}

// The second statm field is the resident size in pages: 1000 pages of 4096 bytes are 4096000
// bytes. The heap figure adds blocks mapped on their own (hblkhd) to those in use in the arenas,
// since large buffers are usually mapped.
MemoryUse memoryUse()
{
    const auto pages =
        juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "")[1]
            .getDoubleValue();
    const auto heap = mallinfo2();
    return {pages * static_cast<double> (sysconf (_SC_PAGESIZE)),
            static_cast<double> (heap.uordblks) + static_cast<double> (heap.hblkhd)};
}

// Covers the calling thread only: user plus system time in milliseconds, and the number of
// voluntary context switches, such as blocking waits.
ThreadUse threadUse()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    const auto ms = [] (const timeval& t)
    { return 1.0e3 * static_cast<double> (t.tv_sec) + 1.0e-3 * static_cast<double> (t.tv_usec); };
    return {ms (usage.ru_utime) + ms (usage.ru_stime), usage.ru_nvcsw};
}

// Writing 5 sets the peak that peakResidentBytes reads back to the current resident size. If the
// file cannot be opened or written, the old peak simply stays.
void resetPeakResident()
{
    // Written in place: the framework's file writing goes through a temporary
    // file, which /proc does not take.
    const auto fd = open ("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0)
    {
        juce::ignoreUnused (write (fd, "5", 1));
        close (fd);
    }
}

double peakResidentBytes()
{
    for (const auto& line :
         juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() * 1024.0;
    return 0.0;
}

// An id of 0 or less starts no sampler, so a caller can pass on a failed lookup.
BusyWatch::BusyWatch (int threadId) : tid (threadId)
{
    if (tid > 0)
        sampler = std::thread ([this] { run(); });
}

BusyWatch::~BusyWatch()
{
    // The sampler uses this object's members, so it has to finish before they go; it notices stop
    // after its current sleep of about half a millisecond.
    stop = true;
    if (sampler.joinable())
        sampler.join();
}

double BusyWatch::elapsedMs() const noexcept
{
    return std::chrono::duration<double, std::milli> (Clock::now() - origin).count();
}

double BusyWatch::busyForMs() const noexcept
{
    // A negative start means the thread is not busy. It is loaded once because the sampler may
    // reset it between the test and the subtraction.
    const auto start = currentStart.load();
    return start < 0.0 ? 0.0 : elapsedMs() - start;
}

void BusyWatch::run()
{
    // Named, so its own CPU time is not taken for the host's or the plug-in's.
    pthread_setname_np (pthread_self(), "bench watch");
    // Real-time where allowed: on busy cores a sampler at normal priority can
    // sleep through a whole busy stretch of the thread it watches.
    sched_param realtime{};
    realtime.sched_priority = 10;
    // The result is ignored: without the permission, sampling goes on at normal priority.
    pthread_setschedparam (pthread_self(), SCHED_FIFO, &realtime);
    const auto path = "/proc/self/task/" + std::to_string (tid) + "/stat";
    // Kept open for the whole watch; pread at offset 0 makes the kernel produce fresh text on each
    // pass.
    const auto fd = open (path.c_str(), O_RDONLY);
    if (fd < 0)
        return;

    char text[512];
    while (!stop)
    {
        const auto length = pread (fd, text, sizeof (text) - 1, 0);
        if (length <= 0)
            break;
        text[length] = 0;
        // The state follows the name, which is in brackets and may hold spaces.
        const auto* nameEnd = std::strrchr (text, ')');
        // For "42 (my app) R 1" the last bracket is followed by a space and the state. R also
        // covers a thread that is ready but waiting for a core, so a stretch is not pure CPU time.
        const auto running = nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R';
        const auto now = elapsedMs();

        if (running && currentStart.load() < 0.0)
            currentStart = now;
        // A stretch ends at the first sample that is not R: seen running at 10.0 ms and idle at
        // 13.0 ms, it counts as 3.0 ms. Anything that fits between two samples goes unnoticed.
        if (!running && currentStart.load() >= 0.0)
        {
            const auto stretch = now - currentStart.load();
            if (stretch > longest.load())
            {
                longest = stretch;
                longestEnd = now;
            }
            currentStart = -1.0;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    close (fd);
}
