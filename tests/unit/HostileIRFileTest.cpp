#include "ProcessorProbe.h"
#include "ir/BuiltInIR.h"

#include <gtest/gtest.h>

// IR files whose header promises far more audio than the file holds: taken
// at their word they had the processor allocate gigabytes (or a negative size)
// for a 60-byte file. A recording cut short loads the frames it really holds.
namespace
{
juce::MemoryBlock wavHeader (juce::uint32 rate, juce::uint16 channels, juce::uint16 bits,
                             juce::uint32 dataBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    const auto frameBytes = static_cast<juce::uint16> (channels * bits / 8);
    out.write ("RIFF", 4);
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
        out.writeByte (static_cast<char> (i + 1));
    return block;
}

struct Case
{
    const char* what;
    juce::uint32 rate;
    juce::uint16 channels, bits;
    juce::uint32 dataBytes;
    const char* refusal; // nullptr: loads the frames in the file's 16 bytes
    int framesHeld;
};

const Case cases[] = {
    {"a length beyond the integer range at 100 MHz", 100000000, 1, 8, 0xFFFFFFF0, "sample rate", 0},
    {"four gigabytes of samples at 20 MHz", 20000000, 1, 16, 0x7FFFFFF0, "sample rate", 0},
    {"a minute of 192 kHz stereo in 60 bytes", 192000, 2, 16, 60 * 192000 * 4, nullptr, 4},
    {"a recording cut short", 48000, 1, 24, 48000 * 3, nullptr, 5},
    {"a header without its samples", 48000, 2, 16, 0, "no audio", 0},
    {"the same header with the samples really there", 48000, 2, 16, 16, nullptr, 4},
};
} // namespace

TEST (HostileIRFile, HeadersClaimingMoreThanTheFileHoldsLoadOnlyWhatItHolds)
{
    VorloProcessor p;
    p.loadBuiltInIR (9);
    const auto before = p.irSource()->buffer.getNumSamples();
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorlo-hostile.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = wavHeader (c.rate, c.channels, c.bits, c.dataBytes);
        if (c.dataBytes == 0)
            bytes.setSize (bytes.getSize() - 16);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = p.loadCustomIRFile (file);
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE (result.getErrorMessage().contains (c.refusal)) << result.getErrorMessage();
            EXPECT_EQ (p.irSource()->index, 9);
            EXPECT_EQ (p.irSource()->buffer.getNumSamples(), before);
        }
        else
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (p.irSource()->index, -1);
            EXPECT_EQ (p.irSource()->buffer.getNumSamples(), c.framesHeld);
            EXPECT_GT (p.irSource()->buffer.getMagnitude (0, p.irSource()->buffer.getNumSamples()), 0.0f);
            p.loadBuiltInIR (9);
        }
    }
    file.deleteFile();
}

// Files whose metadata chunks claim gigabytes: the framework's reader allocated
// the claimed size before reading (3.4 GB for a 160-byte file). Found by fuzzing.
TEST (HostileIRFile, ChunksClaimingMoreThanTheFileHoldsAreRefused)
{
    const std::pair<const char*, const char*> files[] = {
        {"an oversized bext chunk", "UklGRtACAABXQVZFSlVOSzQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAGbAAAAAAAA"
                                    "AAAAAAAAAAAAAAAAAAAAAAAAZm10IBAAAA"
                                    "ABBwIAgLsAAABlBAAGABgAYmV4dGRhdMwu/cwu/Ue8BW5z/Yex/Y4wBbjp/bjp/bo/"
                                    "IQSUHEcBZG7/P3whcCgByYj/yYj/tIP//4////"
                                    "0AAA=="},
        {"an oversized smpl chunk", "UklGRhABAABXQVZFc21wbEpVTks0AAAAAAB9fYV9fYR+foN+foN+foJ+foJ+f4J/f4F/f4F/"
                                    "f4F/f4F/f4Ae/////////5V/f4B/f4"
                                    "B/gH9/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/f4B/"
                                    "f4B/f4B/f4B/f4B/f4B/f4B/f4B/"},
    };

    VorloProcessor p;
    p.loadBuiltInIR (4);
    const auto before = p.irSource()->buffer.getNumSamples();
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorlo-hostile-chunk.wav");

    for (const auto& [what, base64] : files)
    {
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, base64)) << what;
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
        EXPECT_FALSE (p.loadCustomIR (file)) << what;
        EXPECT_EQ (p.irSource()->index, 4) << what;
        EXPECT_EQ (p.irSource()->buffer.getNumSamples(), before) << what;
    }
    file.deleteFile();
}

// Two-bit samples gave the framework's AIFF reader a frame size of zero to divide
// by (a crash found by fuzzing).
TEST (HostileIRFile, SamplesNarrowerThanAByteAreRefused)
{
    // The sound data comes first, so the reader takes the length from the
    // header that follows it.
    const unsigned char aiff[] = {'F',  'O',  'R',  'M',  0, 0, 0, 62, 'A', 'I', 'F', 'F', // container
                                  'S',  'S',  'N',  'D',  0, 0, 0, 24, 0,   0,   0,   0,
                                  0,    0,    0,    0, // no offset, no block size
                                  1,    2,    3,    4,    5, 6, 7, 8,  9,   10,  11,  12,
                                  13,   14,   15,   16, // samples
                                  'C',  'O',  'M',  'M',  0, 0, 0, 18, 0,   2,   0,   0,
                                  0,    4,    0,    2, // 2 channels, 4 frames, 2 bits
                                  0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0,  0,   0}; // 44.1 kHz
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorlo-two-bit.aiff");
    ASSERT_TRUE (file.replaceWithData (aiff, sizeof (aiff)));

    VorloProcessor p;
    p.loadBuiltInIR (2);
    EXPECT_FALSE (p.loadCustomIR (file));
    EXPECT_EQ (p.irSource()->index, 2);
    file.deleteFile();
}

// A recording cut short, in either uncompressed format: the frames in the file
// load as they were written, and the ones its header only promises do not.
TEST (HostileIRFile, FilesCutShortLoadTheFramesTheyHold)
{
    juce::AudioBuffer<float> written (2, 1000);
    for (int i = 0; i < written.getNumSamples(); ++i)
    {
        written.setSample (0, i, std::sin (0.05f * static_cast<float> (i)) * 0.5f);
        written.setSample (1, i, std::cos (0.03f * static_cast<float> (i)) * 0.5f);
    }

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format :
         {static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff)})
    {
        SCOPED_TRACE (format->getFormatName());
        juce::MemoryBlock bytes;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (written, 0, written.getNumSamples()));
        }
        // The samples are the file's last 4000 bytes; keep 400 frames and a stray byte.
        const auto header = bytes.getSize() - 4000;
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("vorlo-cut" + format->getFileExtensions()[0]);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), header + 400 * 4 + 1));

        VorloProcessor p;
        const auto result = p.loadCustomIRFile (file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_EQ (p.irSource()->buffer.getNumSamples(), 400);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 400; ++i)
                ASSERT_NEAR (p.irSource()->buffer.getSample (channel, i), written.getSample (channel, i),
                             1.0e-4f);
        file.deleteFile();
    }
}

TEST (HostileIRFile, AStreamThatAnnouncesItsFormatAgainKeepsWhatWasChecked)
{
    // Found by fuzzing: a FLAC stream with a second stream-information block. The
    // reader took its values while decoding, and the IR was installed with
    // a format no IR may have.
    VorloProcessor p;
    p.loadBuiltInIR (2);
    const auto file = juce::File (VORLO_TEST_DATA_DIR).getChildFile ("flac-format-announced-twice.flac");
    const auto loaded = p.loadCustomIR (file);

    EXPECT_TRUE (BuiltInIR::isAcceptable (p.irSource()->buffer.getNumChannels(),
                                          p.irSource()->buffer.getNumSamples(), p.irSource()->sampleRate))
        << p.irSource()->buffer.getNumChannels() << " channels, " << p.irSource()->buffer.getNumSamples()
        << " samples at " << p.irSource()->sampleRate << " Hz";
    EXPECT_EQ (p.irSource()->index, loaded ? -1 : 2);
}

TEST (HostileIRFile, AiffWithoutSoundOrWithFramesWiderThanTheReaderTakesIsRefused)
{
    // Found by fuzzing: a 40-byte AIFF whose samples claim 65525 bits. A frame
    // wider than the framework reader's scratch buffer makes it loop for ever;
    // and without a sound chunk there is no audio, whatever the header claims.
    const auto aiff = [] (juce::uint16 bits)
    {
        const unsigned char header[] = {'F',  'O',  'R', 'M',  0,   0,    1,    0xae, 'A',  'I',
                                        'F',  'F',  'C', 'O',  'M', 'M',  0,    0,    0,    0x12,
                                        0,    2,    0,   0,    0,   0xa0, 0,    0,    0x40, 0x0e,
                                        0xbb, 0x80, 1,   0xfe, 0,   2,    0xff, 0xff, 0xff, 0xff};
        juce::MemoryBlock block (header, sizeof (header));
        static_cast<unsigned char*> (block.getData())[26] = static_cast<unsigned char> (bits >> 8);
        static_cast<unsigned char*> (block.getData())[27] = static_cast<unsigned char> (bits & 0xff);
        return block;
    };

    for (const juce::uint16 bits : {65525, 16})
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("vorlo-no-sound-" + juce::String (bits) + ".aiff");
        const auto data = aiff (bits);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        VorloProcessor p;
        p.loadBuiltInIR (2);
        EXPECT_FALSE (p.loadCustomIR (file)) << bits << " bits";
        EXPECT_EQ (p.irSource()->index, 2);
        file.deleteFile();
    }
}

// The reason given for a file that is no audio names what is wrong with it:
// its contents where its name promises a format, its name where none does.
TEST (HostileIRFile, AFileThatIsNoAudioIsRefusedForWhatIsWrongWithIt)
{
    struct Case
    {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"random.wav", "its contents are not a readable WAV file"},
        {"random.aiff", "its contents are not a readable AIFF file"},
        {"random.flac", "its contents are not a readable FLAC file"},
        {"random.ogg", "its contents are not a readable Ogg-Vorbis file"},
        {"random.txt", "not an audio file the reader knows"},
    };
    juce::MemoryBlock bytes (4096);
    juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto& c : cases)
    {
        const auto file = folder.getFile().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        VorloProcessor p;
        const auto result = p.loadCustomIRFile (file);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.reason)) << result.getErrorMessage();
    }
}
