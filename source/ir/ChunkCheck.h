#pragma once

#include <juce_core/juce_core.h>

namespace ChunkCheck
{
struct Layout
{
    // False when a RIFF/RF64 (WAV) or FORM (AIFF) file has a chunk other than
    // its sample data that claims more bytes than the file holds. The
    // framework's readers allocate what such a chunk claims before reading it,
    // so a 160-byte file could make them ask for gigabytes.
    bool chunksFit = true;

    // Where the sample data starts in a WAV or AIFF file; -1 for other kinds
    // of file, whose readers stream. A sample-data chunk may run past the end of
    // the file (a recording cut short): what lies between here and the end is
    // what the file really holds.
    juce::int64 audioStart = -1;

    // Whether the file is one of those containers (its chunks were walked).
    bool walked = false;
};

Layout inspect (const juce::File& file);
} // namespace ChunkCheck
