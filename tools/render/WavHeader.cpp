/*
 * Reads and repairs WAV headers in place, without touching the samples. One function walks the
 * chunks to report the sample format; another rewrites the space before the audio of a float file;
 * the third corrects the lengths of a streamed file. Each opens the file itself and shares no
 * state with the others. The two that write first check the layout through a reader, close it, and
 * only then open the file for output.
 */
#include "WavHeader.h"

#include <array>
#include <cstring>

namespace WavHeader
{
namespace
{
constexpr int formatFloat = 3;
constexpr int formatExtensible = 0xfffe;

bool isTag (const juce::uint8* bytes, const char* tag)
{
    // Compares exactly four bytes with no terminator, so the space in "fmt " matters and the
    // caller must have four bytes to read.
    return std::memcmp (bytes, tag, 4) == 0;
}

void putTag (juce::uint8* bytes, const char* tag)
{
    std::memcpy (bytes, tag, 4);
}

void put16 (juce::uint8* bytes, int value)
{
    bytes[0] = static_cast<juce::uint8> (value & 0xff);
    bytes[1] = static_cast<juce::uint8> ((value >> 8) & 0xff);
}

void put32 (juce::uint8* bytes, juce::uint32 value)
{
    // Lowest byte first, whatever the machine's own order: 38 is stored as 26 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<juce::uint8> ((value >> (8 * i)) & 0xff);
}
} // namespace

std::optional<SampleFormat> readSampleFormat (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return std::nullopt;

    std::array<juce::uint8, 12> riff{};
    // Bytes 4 to 7 hold the overall length, which is not needed here and not checked.
    if (in.read (riff.data(), 12) != 12 || !(isTag (riff.data(), "RIFF") || isTag (riff.data(), "RF64")) ||
        !isTag (riff.data() + 8, "WAVE"))
        return std::nullopt;

    while (!in.isExhausted())
    {
        std::array<juce::uint8, 8> header{};
        if (in.read (header.data(), 8) != 8)
            return std::nullopt;
        // Widened to 64 bits because a chunk may claim up to 4 GiB, more than an int holds.
        const auto size = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (header.data() + 4));

        if (isTag (header.data(), "fmt "))
        {
            std::array<juce::uint8, 40> format{};
            // Reads at most the 40 bytes of the extensible form. Fewer than 16 cannot hold the
            // plain fields, the last of which is the bit depth at offset 14.
            const auto got = in.read (format.data(), static_cast<int> (std::min<juce::int64> (size, 40)));
            if (got < 16)
                return std::nullopt;

            auto tag = static_cast<int> (juce::ByteOrder::littleEndianShort (format.data()));
            // The extensible tag only says that the real one starts the subformat field at offset
            // 24, so 26 bytes must have been read.
            if (tag == formatExtensible && got >= 26)
                tag = static_cast<int> (juce::ByteOrder::littleEndianShort (format.data() + 24));
            return SampleFormat{static_cast<int> (juce::ByteOrder::littleEndianShort (format.data() + 14)),
                                tag == formatFloat};
        }
        // Chunks are padded to an even length: a size of 5 is followed by one filler byte, so 6
        // are skipped.
        if (!in.setPosition (in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

bool completeFloatHeader (const juce::File& file)
{
    // The framework's layout: RIFF, WAVE, a 52-byte JUNK chunk kept free for a
    // 64-bit header, a 16-byte format chunk, then the data chunk. The format
    // chunk with its extension size and the fact chunk take 14 bytes more than
    // the plain one, which the padding gives up, so the audio stays in place.
    constexpr int dataAt = 12 + 8 + 52 + 8 + 16;
    // 96 bytes up to the data chunk plus its 8-byte header, whose size field gives the frame count
    // below.
    std::array<juce::uint8, dataAt + 8> bytes{};
    {
        juce::FileInputStream in (file);
        if (!in.openedOk() ||
            in.read (bytes.data(), static_cast<int> (bytes.size())) != static_cast<int> (bytes.size()))
            return false;
    }
    const auto* b = bytes.data();
    // A header already completed has a smaller JUNK chunk, so a second call stops here and changes
    // nothing.
    if (!isTag (b, "RIFF") || !isTag (b + 8, "WAVE") || !isTag (b + 12, "JUNK") ||
        juce::ByteOrder::littleEndianInt (b + 16) != 52 || !isTag (b + 72, "fmt ") ||
        juce::ByteOrder::littleEndianInt (b + 76) != 16 ||
        juce::ByteOrder::littleEndianShort (b + 80) != formatFloat || !isTag (b + dataAt, "data"))
        return false;

    const auto blockAlign = juce::ByteOrder::littleEndianShort (b + 92);
    if (blockAlign == 0)
        return false;
    // Bytes divided by bytes per frame: 80000 bytes of stereo float, 8 per frame, are 10000
    // frames.
    const auto frames = juce::ByteOrder::littleEndianInt (b + dataAt + 4) / blockAlign;

    // The 14 bytes are 2 for the extension size and 12 for the whole fact chunk.
    constexpr juce::uint32 junkSize = 52 - 14;
    // 84 bytes, for offsets 12 to 95: 46 of JUNK, 26 of format and 12 of fact fill it exactly.
    std::array<juce::uint8, dataAt - 12> header{};
    auto* h = header.data();
    putTag (h, "JUNK");
    put32 (h + 4, junkSize);
    auto* format = h + 8 + junkSize;
    putTag (format, "fmt ");
    put32 (format + 4, 18);
    std::memcpy (format + 8, b + 80, 16);
    put16 (format + 24, 0); // no extension
    auto* fact = format + 26;
    putTag (fact, "fact");
    put32 (fact + 4, 4);
    put32 (fact + 8, frames);

    juce::FileOutputStream out (file);
    // Writing starts after the RIFF header, whose length stays right because the file does not
    // grow.
    if (!out.openedOk() || !out.setPosition (12) || !out.write (h, header.size()))
        return false;
    out.flush();
    // Output is buffered, so a failed write may show only after the flush.
    return out.getStatus().wasOk();
}

bool fitStreamedLength (const juce::File& file)
{
    const auto fileSize = file.getSize();
    juce::int64 dataSizeAt = -1;
    juce::uint32 claimed = 0;
    {
        juce::FileInputStream in (file);
        std::array<juce::uint8, 12> riff{};
        if (!in.openedOk() || in.read (riff.data(), 12) != 12 || !isTag (riff.data(), "RIFF") ||
            !isTag (riff.data() + 8, "WAVE"))
            return false;

        for (;;)
        {
            std::array<juce::uint8, 8> header{};
            if (in.read (header.data(), 8) != 8)
                return false;
            const auto size = juce::ByteOrder::littleEndianInt (header.data() + 4);
            if (isTag (header.data(), "data"))
            {
                // The position is just past the 8-byte chunk header, so the size field lies 4
                // bytes back.
                dataSizeAt = in.getPosition() - 4;
                claimed = size;
                break;
            }
            if (!in.setPosition (in.getPosition() + size + (size & 1)))
                return false;
        }
    }

    // A claim within the file is a real length, perhaps with chunks after the
    // audio: only a claim of nothing or of more than there is is a guess.
    const auto held = fileSize - (dataSizeAt + 4);
    // In a 1044-byte file with dataSizeAt 40, held is 1000: a claim of 0 or 2000000000 is
    // replaced, one of 800 or 1000 is left alone. More than 32 bits can express is refused.
    if (held < 0 || held > 0xffffffffLL || (claimed != 0 && claimed <= held))
        return false;

    std::array<juce::uint8, 4> bytes{};
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;
    // The RIFF length leaves out its own first 8 bytes. It exceeds held by the other header bytes,
    // so it can pass 32 bits when held does not, hence the cap.
    put32 (bytes.data(), static_cast<juce::uint32> (std::min<juce::int64> (fileSize - 8, 0xffffffffLL)));
    if (!out.setPosition (4) || !out.write (bytes.data(), 4))
        return false;
    put32 (bytes.data(), static_cast<juce::uint32> (held));
    if (!out.setPosition (dataSizeAt) || !out.write (bytes.data(), 4))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace WavHeader
