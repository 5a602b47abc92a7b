// Runs one of the built programs as a user runs it from a terminal and keeps
// what it printed on both of its outputs.

#pragma once

#include <juce_core/juce_core.h>

struct ChildRun
{
    int exitCode = -1; // -1 when it could not start or did not finish in time
    juce::String output;
};

inline ChildRun runChild (const juce::StringArray& command, int timeoutMilliseconds = 300000)
{
    juce::ChildProcess process;
    ChildRun run;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMilliseconds))
        run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}
