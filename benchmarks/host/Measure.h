#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

struct LoadFigures
{
    double averageLoad = 0.0; // audio-thread CPU time / audio time, %
    double worstBlock = 0.0;  // CPU time of the longest block / block period, %
    double processLoad = 0.0; // CPU time of every thread of the process / audio time, % of one core
};

// Processes blocks, paced loosely and pumping the message loop, until both the
// wall-clock and the audio duration have passed, so every background load
// (response preparation, file reading, crossfades) has finished.
void warmUp (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int blockSize,
             double sampleRate, double wallSeconds, double audioSeconds);

// Back-to-back processing of `audioSeconds` of `input` in blocks of `blockSize`.
LoadFigures measureLoad (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                         int blockSize, double sampleRate, double audioSeconds);

// Runs the host's message loop for a while: the framework's hosting delivers
// some plug-in callbacks there.
void pumpMessages (int milliseconds);

// Level (RMS) of what the instance plays 0.2 to 0.5 s after a click that
// follows silence: zero when no response longer than that is in force.
double responseLevel (juce::AudioPluginInstance& instance, int blockSize, double sampleRate);

// Stereo noise, the common input of every subject.
juce::AudioBuffer<float> makeNoise (int numSamples, juce::uint32 seed);

// CPU time, in nanoseconds, of every thread of this process by thread name.
std::vector<std::pair<juce::String, double>> threadCpuTimes();
