#pragma once

#include "PluginProcessor.h"

#include <functional>

// A playing session as a busy host produces it: one audio thread runs blocks of
// varying length while other threads automate every parameter, switch programs,
// save and restore the state, load custom IRs from files (good and bad) and
// read what the editor reads. The calling thread serves as the message thread
// until the audio thread has run all its blocks.
namespace StressScenario
{
struct Options
{
    int blocks = 20000;
    int maxBlockSize = 512;
    double sampleRate = 48000.0;
    // Pause between blocks, so the debounced IR rebuilds land during play.
    int pauseMicroseconds = 400;
};

struct Report
{
    int blocks = 0;
    int monoBlocks = 0;
    int nonFiniteInputBlocks = 0;
    int nonFiniteOutputBlocks = 0; // non-finite output from a block whose input was finite
    int handovers = 0;             // blocks that began with a new IR waiting
    int automationMoves = 0;
    int programChanges = 0;
    int stateSaves = 0;
    int stateRestores = 0;
    int irLoads = 0;
    int rejectedLoads = 0;
    int editorReads = 0;
    double seconds = 0.0;
};

// Called on the audio thread for every block; it must call processor.processBlock.
using AudioCallback = std::function<void (VorloProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

// Prepares the processor, runs the session and returns what happened.
Report run (VorloProcessor& processor, const Options& options, const AudioCallback& audioCallback);

void print (const Report& report);
} // namespace StressScenario
