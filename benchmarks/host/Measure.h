#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

struct LoadFigures
{
    double averageLoad = 0.0; // audio-thread CPU time / audio time, %
    double worstBlock = 0.0;  // CPU time of the longest period (every instance's block) / block period, %
    double processLoad = 0.0; // CPU time of every thread of the process / audio time, % of one core
    double busyPeriod = 0.0;  // the 99th percentile of the periods' CPU time / block period, %
};

// Processes blocks, paced loosely and pumping the message loop, until both the
// wall-clock and the audio duration have passed, so every background load
// (IR preparation, file reading, crossfades) has finished.
void warmUp (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blockSize,
             double sampleRate, double wallSeconds, double audioSeconds);

// Processes `audioSeconds` of `input` in blocks of `blockSize` through every
// instance in turn, on the calling thread, as a host's mixer does. Back to back,
// or paced: after each period the thread sleeps until the next period starts, as
// an audio device's callback thread does, so the plug-ins find their data gone
// cold in the caches.
LoadFigures measureLoad (const std::vector<juce::AudioPluginInstance*>& instances,
                         const juce::AudioBuffer<float>& input, int blockSize, double sampleRate,
                         double audioSeconds, bool paced);

// Runs the host's message loop for a while: the framework's hosting delivers
// some plug-in callbacks there. Returns the longest time one message took.
double pumpMessages (int milliseconds);

// Level (RMS) of what the instance plays 0.2 to 0.5 s after a click that
// follows silence: zero when no IR longer than that is in force.
double irLevel (juce::AudioPluginInstance& instance, int blockSize, double sampleRate);

// Stereo noise, the common input of every subject.
juce::AudioBuffer<float> makeNoise (int numSamples, juce::uint32 seed);

// CPU time, in nanoseconds, of every thread of this process by thread name.
std::vector<std::pair<juce::String, double>> threadCpuTimes();

// The ids of the threads of this process other than the main one with this name.
std::vector<int> findThreads (const juce::String& name);

// Whether a thread of this process is asleep in poll(2) or a sleep call, as the
// framework's message thread waits; other waits go through futexes.
bool waitsInSleepOrPoll (int threadId);

// Resident memory of the process and the bytes its heap has handed out and not
// taken back (every malloc arena and mapped block).
struct MemoryUse
{
    double residentBytes = 0.0;
    double heapBytes = 0.0;
};
MemoryUse memoryUse();

// The calling thread's CPU time and how often it has gone to sleep (waiting
// for a lock, an event or a timer); a call during which the count does not
// grow never waited for anything.
struct ThreadUse
{
    double cpuMs = 0.0;
    long sleeps = 0;
};
ThreadUse threadUse();

// The process's peak resident memory since the last reset; the reset sets it to
// the resident memory of the moment.
void resetPeakResident();
double peakResidentBytes();

// Samples a thread's scheduler state every half millisecond and keeps its
// longest stretch of running or waiting to run: the longest time the thread
// could not have served anything else.
class BusyWatch
{
public:
    explicit BusyWatch (int threadId);
    ~BusyWatch();

    // Counts a stretch still under way.
    double longestMs() const noexcept { return juce::jmax (longest.load(), busyForMs()); }
    // How long the thread has been busy without a break; 0 while it is idle.
    double busyForMs() const noexcept;
    // Milliseconds from the watch's start to the end of the longest stretch.
    double longestEndMs() const noexcept { return longestEnd.load(); }
    double elapsedMs() const noexcept;

private:
    void run();

    const int tid;
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::atomic<double> longest{0.0}, longestEnd{0.0}, currentStart{-1.0};
    std::thread sampler;
};
