#pragma once

#include <juce_core/juce_core.h>

namespace ChunkCheck
{
// True unless `file` is a RIFF/RF64 (WAV) or FORM (AIFF) file with a chunk that
// claims more bytes than the file holds. The framework's readers allocate what a
// chunk header claims before reading it, so a 160-byte file could make them ask
// for gigabytes. Files of other kinds pass; their readers stream.
bool chunksFitFile (const juce::File& file);
} // namespace ChunkCheck
