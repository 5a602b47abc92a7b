#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The few things the renderer needs to know about a WAV file's header that the
// framework's reader does not tell, and the one it does not write.
namespace WavHeader
{
struct SampleFormat
{
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

// The sample format its "fmt " chunk declares; empty when the file is no WAV
// or has no readable format chunk.
std::optional<SampleFormat> readSampleFormat (const juce::File& file);

// Gives the framework's 32-bit float header what the format asks of data that
// is not integer PCM, and what tools such as sox expect: the format chunk's
// extension size (none) and a fact chunk with the frame count, in the room
// its padding chunk holds. Returns false when the header is not the
// framework's plain one (a file too long for it gets a 64-bit header instead).
bool completeFloatHeader (const juce::File& file);

// A WAV written to a pipe cannot go back to fill in its length: its data chunk
// claims a placeholder (sox: almost 2 GiB, others: 0 or 4 GiB). Sets the data
// chunk, the last one in such a stream, to what the file holds. Returns false
// when the file is no such WAV.
bool fitStreamedLength (const juce::File& file);
} // namespace WavHeader
