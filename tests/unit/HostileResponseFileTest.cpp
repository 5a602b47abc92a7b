/*
 * Builds small WAV files in memory, writes them to one temporary path and checks how the processor
 * answers loadCustomIR. The table varies the header fields while the sample data stays at sixteen
 * bytes. A refusal must also leave the built-in IR loaded beforehand in place, and a last file
 * with a truthful header shows that the builder's output can load.
 */
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

// Response files whose header promises far more audio than the file holds: taken
// at their word they had the processor allocate gigabytes (or a negative size)
// for a 60-byte file.
namespace
{
juce::MemoryBlock wavHeader (juce::uint32 rate, juce::uint16 channels, juce::uint16 bits,
                             juce::uint32 dataBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    const auto frameBytes = static_cast<juce::uint16> (channels * bits / 8);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first eight bytes: 36 more header bytes plus 16 of samples,
    // whatever dataBytes claims.
    out.writeInt (52);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (rate));
    out.writeInt (static_cast<int> (rate * frameBytes));
    out.writeShort (static_cast<short> (frameBytes));
    out.writeShort (static_cast<short> (bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (int i = 0; i < 16; ++i)
        out.writeByte (static_cast<char> (i));
    return block;
}

struct Case
{
    const char* what;
    juce::uint32 rate;
    juce::uint16 channels, bits;
    juce::uint32 dataBytes;
};

// At one byte per frame, 0xFFFFFFF0 means 4294967280 frames, more than an int holds. The last
// row's 46080000 bytes do fit: 11520000 frames of four bytes.
const Case cases[] = {
    {"a length beyond the integer range at 100 MHz", 100000000, 1, 8, 0xFFFFFFF0},
    {"four gigabytes of samples at 20 MHz", 20000000, 1, 16, 0x7FFFFFF0},
    {"a minute of 192 kHz stereo in 60 bytes", 192000, 2, 16, 60 * 192000 * 4},
};
} // namespace

TEST (HostileResponseFile, HeadersClaimingMoreThanTheFileHoldsAreRefused)
{
    VorloProcessor p;
    p.loadBuiltInIR (9);
    // Taken before the first bad file, so a half-applied load shows as a changed length.
    const auto before = p.sourceIR.getNumSamples();
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorlo-hostile.wav");

    for (const auto& c : cases)
    {
        const auto bytes = wavHeader (c.rate, c.channels, c.bits, c.dataBytes);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_FALSE (p.loadCustomIR (file)) << c.what;
        EXPECT_EQ (p.currentIRIndex, 9) << c.what;
        EXPECT_EQ (p.sourceIR.getNumSamples(), before) << c.what;
    }

    // The same header with the samples really there is an ordinary response.
    auto honest = wavHeader (48000, 2, 16, 16);
    ASSERT_TRUE (file.replaceWithData (honest.getData(), honest.getSize()));
    EXPECT_TRUE (p.loadCustomIR (file));
    // Two channels of two bytes make a four-byte frame, so 16 bytes give 4 samples per channel.
    EXPECT_EQ (p.sourceIR.getNumSamples(), 4);
    file.deleteFile();
}
