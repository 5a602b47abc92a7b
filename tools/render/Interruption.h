#pragma once

#include <juce_core/juce_core.h>

// Ctrl-C, SIGTERM, a closed terminal or a closed pipe must not leave the hidden
// files of an unfinished render behind. The handlers remove every file named
// here and then let the signal end the process as it would have, so the shell
// still sees how it ended.
namespace Interruption
{
void installHandlers();

// Names a file for removal on interruption while it lives.
class ScopedRemoval
{
public:
    explicit ScopedRemoval (const juce::File& file);
    ~ScopedRemoval();

    ScopedRemoval (const ScopedRemoval&) = delete;
    ScopedRemoval& operator= (const ScopedRemoval&) = delete;

private:
    int slot = -1;
};
} // namespace Interruption
