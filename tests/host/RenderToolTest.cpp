// Runs the built vorlo-render as a user does and checks its files, its errors
// and, through the state it saves, that its options reach the processor.

#include "../support/DamagedState.h"
#include "ChildRun.h"
#include "FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using RunResult = ChildRun;

// The renderer's path goes first, as the program to start, and the arguments follow in their
// order. Tests judge a run by the exitCode and output of what comes back, so a failed start shows
// up in their checks rather than here.
RunResult runRender (const juce::StringArray& args)
{
    juce::StringArray command{VORLO_RENDER_EXE};
    command.addArray (args);
    return runChild (command);
}

// Encodes the whole buffer in one call. The file is complete only when this returns: destroying
// the writer finishes the header and closes the stream. It returns void because ASSERT_* needs
// that, and a failed assertion leaves this function only, so the caller carries on. `bits` has to
// be a depth the format offers, or there is no writer and the first assertion fails.
void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 double sampleRate, int bits, int quality = 0)
{
    // An output stream on an existing file starts at its end, so without this a second write to
    // the same name would append to the old audio.
    file.deleteFile();
    // The writer takes over the released stream and deletes it with itself.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), sampleRate,
                                static_cast<unsigned int> (audio.getNumChannels()), bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// At 32 bits the framework's WAV writer stores floats, at the smaller depths integers. Tests that
// compare samples closely pass 32 so that their input is not rounded on the way in.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               int bits = 24)
{
    juce::WavAudioFormat wav;
    writeAudio (wav, file, audio, sampleRate, bits);
}

// A mono 64-bit float WAV, which the framework's reader does not take.
void writeDoubleWav (const juce::File& file, int frames)
{
    // The chunks are put together by hand in memory. writeInt and writeShort are little-endian, as
    // RIFF needs.
    juce::MemoryOutputStream out;
    const auto dataBytes = frames * static_cast<int> (sizeof (double));
    out.write ("RIFF", 4);
    // The RIFF size counts what follows it: 4 for "WAVE", 8 + 16 for the format chunk, 8 for the
    // data chunk's header, then the samples. For 4800 frames that is 36 + 38400 = 38436.
    out.writeInt (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (1);
    out.writeInt (48000);
    // Bytes per second, with 8 bytes to a frame of one channel; the block size two lines down must
    // agree with it.
    out.writeInt (48000 * 8);
    out.writeShort (8);
    out.writeShort (64);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < frames; ++i)
        out.writeDouble (0.25 * std::sin (0.05 * i));
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// Makes the strings in the parent, before the fork. They own the text that execute's argv points
// into, so the result has to stay alive until execv has run.
std::vector<std::string> commandLine (const juce::StringArray& args)
{
    std::vector<std::string> command{VORLO_RENDER_EXE};
    for (const auto& arg : args)
        command.push_back (arg.toStdString());
    return command;
}

// Meant for a forked child: on success execv replaces the process, and on failure the child ends
// here, so control never gets back into the test code that the child is a copy of.
[[noreturn]] void execute (const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    // execv wants pointers to non-const char but does not write to the strings, so the cast is
    // sound. The pointers stay good because `command` outlives the call.
    for (const auto& arg : command)
        argv.push_back (const_cast<char*> (arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back (nullptr);
    execv (argv[0], argv.data());
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited;
    // plain exit could print the test program's pending output twice. 127 is what a shell reports
    // for a command it cannot run, and no test expects it.
    _exit (127);
}

// Runs the renderer with a terminal of the given width as its standard error
// (and output), as a user at a shell does; returns everything it drew.
juce::String runInTerminal (const juce::StringArray& args, int columns, int& exitCode)
{
    const auto command = commandLine (args);
    // The size is given to forkpty so that it is already set when the renderer starts and can ask
    // for the width.
    winsize size{};
    size.ws_col = static_cast<unsigned short> (columns);
    size.ws_row = 24;
    int terminal = -1;
    // The child gets the new terminal as standard input, output and error; the parent gets the
    // other end in `terminal`.
    const auto pid = forkpty (&terminal, nullptr, nullptr, &size);
    if (pid == 0)
        execute (command);
    // exitCode is left as the caller set it. The caller starts it at -1, so a failed fork fails
    // its check for 0.
    if (pid < 0)
        return {};

    // Everything is read before waitpid. A terminal buffers only so much, and a child blocked on
    // writing would never exit if the parent waited for it first.
    juce::MemoryOutputStream drawn;
    char chunk[4096];
    for (;;)
    {
        // A read broken off by a signal (EINTR) is tried again; the end of the stream or another
        // error ends the loop.
        const auto got = read (terminal, chunk, sizeof (chunk));
        if (got > 0)
            drawn.write (chunk, static_cast<size_t> (got));
        else if (got == 0 || errno != EINTR)
            break; // EIO once the child has closed the terminal
    }
    close (terminal);
    int status = 0;
    waitpid (pid, &status, 0);
    // A child killed by a signal has no exit status and is reported as -1, which no expected
    // status equals.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return drawn.toString();
}

// Runs a shell command line, for the renderer's standard streams; returns its
// exit status.
int runShell (const juce::String& script)
{
    // std::system hands the text to the shell, so paths in it need shellQuoted. A pipeline's
    // status is that of its last command, which is why the scripts here put the renderer last.
    const auto status = std::system (script.toRawUTF8());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Nothing is special to the shell inside single quotes except the quote itself. Each one closes
// the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

// The format chunk of a WAV file, its size and tag, and the frame count of its
// fact chunk (-1 without one).
struct WavChunks
{
    juce::uint32 formatSize = 0;
    // 1 is integer PCM and 3 is IEEE float.
    int tag = 0;
    // Wider than the chunk's 32-bit field, so that -1 cannot be mistaken for a stored count.
    juce::int64 factFrames = -1;
};

// Walks the chunks one after another instead of trusting fixed offsets, since a float file has a
// longer format chunk and a fact chunk before its samples. A file that cannot be read gives no
// bytes, and the defaults come back.
WavChunks readWavChunks (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    WavChunks chunks;
    // The first 12 bytes are "RIFF", the size and "WAVE". A chunk is looked at only while its
    // 8-byte header still fits.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (data + at + 4);
        if (std::memcmp (data + at, "fmt ", 4) == 0)
        {
            chunks.formatSize = size;
            // The body starts 8 bytes after the chunk's start, and the format tag is its first
            // field.
            chunks.tag = juce::ByteOrder::littleEndianShort (data + at + 8);
        }
        if (std::memcmp (data + at, "fact", 4) == 0)
            chunks.factFrames = juce::ByteOrder::littleEndianInt (data + at + 8);
        // Chunks start at even offsets, so an odd size is followed by a padding byte: a chunk of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// Channel 0 is a 330 Hz sine and channel 1 one of 660 Hz, so a channel that was lost, swapped or
// copied from the other differs from what a test compares it with. The peak is 0.3, well below
// clipping, and the phase is worked out in double before the cast.
juce::AudioBuffer<float> makeTone (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            audio.setSample (channel, i,
                             0.3f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 330.0 *
                                                                  (channel + 1) * i / sampleRate)));
    return audio;
}

// The reader is kept beside the samples because tests also check the rate, depth and length it
// took from the header. A null reader means the file is missing or unreadable and `samples` is
// empty, so tests check it before they use the samples.
struct ReadAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> samples;
};

// Decodes a whole file to float in memory. The length is cast to int, which is ample for the
// minute or so of audio that tests render.
ReadAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ReadAudio result;
    // The manager picks the format by the file's extension, so the name has to match the contents.
    result.reader.reset (formats.createReaderFor (file));
    if (result.reader != nullptr)
    {
        result.samples.setSize (static_cast<int> (result.reader->numChannels),
                                static_cast<int> (result.reader->lengthInSamples));
        // Both flags are set so that the left and the right channel are both filled from the file.
        result.reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
    }
    return result;
}

// Unwraps the XML from the binary form in which a JUCE processor saves its state. It returns null
// when the file cannot be read or does not hold such data, and callers assert on that.
std::unique_ptr<juce::XmlElement> readState (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
}

// Returns the value of the first PARAM child with this id. The id is matched exactly, in lower
// case as the state stores it, even where a test typed it in capitals on the command line.
double paramValue (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    // ASSERT_* cannot be used in a function that returns a value, so this records the failure and
    // goes on. The NaN then fails a caller's EXPECT_NEAR too, because no comparison with it holds.
    ADD_FAILURE() << "no PARAM " << id << " in the saved state";
    return std::nan ("");
}

// googletest makes a new fixture object for each test, so each one works in its own folder and
// cannot see another's files. Tests rely on the lengths that SetUp writes: 11025 mono frames at
// 44.1 kHz, 12000 stereo frames at 48 kHz (0.25 s each) and a 4800-frame response (0.1 s).
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is rendered
        // without the folder.
        ASSERT_TRUE (folder.createDirectory());
        monoInput = file ("mono.wav");
        stereoInput = file ("stereo.wav");
        irFile = file ("room.wav");
        writeWav (monoInput, makeTone (1, 11025, 44100.0), 44100.0);
        writeWav (stereoInput, makeTone (2, 12000, 48000.0), 48000.0);
        writeWav (irFile, makeTone (2, 4800, 48000.0), 48000.0);
    }

    // Runs after a failed assertion as well, so a failing test leaves no folder behind.
    void TearDown() override { folder.deleteRecursively(); }

    // Takes names with subfolders too, such as "takes/old.wav", always below the test's folder.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Picks a name that is not in use but creates nothing; SetUp makes the folder. It is settled
    // before the file members get their values, which file() derives from it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vorlo-render-test", "", false);
    juce::File monoInput, stereoInput, irFile;
};

// Each case is one command line that has to fail, with its exit status and a piece of its message.
// All cases share one set of bad files, and the folder is counted after each run, so a partial or
// temporary file left by a refused render fails the case that made it.
TEST_F (RenderTool, RefusesBadRequestsWithOneLineAndLeavesNoFileBehind)
{
    file ("junk.wav").replaceWithText ("this is not audio");
    // Bare XML text, without the binary header that a saved state carries in front of it.
    file ("junk.state").replaceWithText ("<VorloState/>");
    writeWav (file ("quad.wav"), makeTone (4, 1000, 48000.0), 48000.0);
    // 61 s, one second over the limit for a response. The low rate and 8 bits keep it to 488000
    // bytes.
    writeWav (file ("long.wav"), makeTone (1, 8000 * 61, 8000.0), 8000.0, 8);
    writeDoubleWav (file ("double.wav"), 4800);
    file ("empty.wav").create();
    ASSERT_TRUE (file ("states").createDirectory());

    // 2: what the command line alone gets wrong; 1: what the files do.
    const struct
    {
        juce::StringArray args;
        int exitCode;
        // Only a part of the message, so the wording around it is free to change.
        const char* message;
    } cases[] = {
        {{path ("missing.wav"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("junk.wav"), "-o", path ("out.wav")}, 1, "cannot read input"},
        {{path ("quad.wav"), "-o", path ("out.wav")}, 1, "has 4 channels"},
        {{path ("double.wav"), "-o", path ("out.wav")},
         1,
         "is a 64-bit float WAV, and the reader takes 8-, 16-, 24- and 32-bit"},
        {{path ("mono.wav"), "--set", "nope=1", "-o", path ("out.wav")}, 2, "unknown parameter id \"nope\""},
        {{path ("mono.wav"), "--set", "wet=1.5", "-o", path ("out.wav")}, 2, "outside its range"},
        {{path ("mono.wav"), "--set", "predelay=-1", "-o", path ("out.wav")}, 2, "outside its range"},
        {{path ("mono.wav"), "--set", "wet=lots", "-o", path ("out.wav")}, 2, "not a number"},
        {{path ("mono.wav"), "--set", "decay=3dB", "-o", path ("out.wav")},
         2,
         "value \"3dB\" for decay: \"dB\" is no unit of a time; type it in s or ms"},
        {{path ("mono.wav"), "--set", "predelay=0.5s", "-o", path ("out.wav")},
         2,
         "value 0.5s for predelay is outside its range 0 to 120"},
        {{path ("mono.wav"), "--set", "direction=maybe", "-o", path ("out.wav")},
         2,
         "a switch takes on or off"},
        {{path ("mono.wav"), "--set", "freeze=0.5", "-o", path ("out.wav")}, 2, "a switch takes on or off"},
        {{path ("mono.wav"), "--set", "wet", "-o", path ("out.wav")}, 2, "ID=VALUE"},
        {{path ("mono.wav"), "--at", "-1", "wet=1", "-o", path ("out.wav")}, 2, "--at expects a time"},
        {{path ("mono.wav"), "--at", "soon", "wet=1", "-o", path ("out.wav")}, 2, "--at expects a time"},
        {{path ("mono.wav"), "--at", "1", "wet", "-o", path ("out.wav")}, 2, "ID=VALUE"},
        {{path ("mono.wav"), "--at", "1", "nope=1", "-o", path ("out.wav")}, 2, "unknown parameter id"},
        {{path ("mono.wav"), "--at", "1", "wet=1.5", "-o", path ("out.wav")}, 2, "outside its range"},
        {{path ("mono.wav"), "-o", path ("out.wav"), "--at", "1"}, 2, "needs SECONDS ID=VALUE"},
        {{path ("mono.wav"), "--program", "NOT A ROOM", "-o", path ("out.wav")}, 2, "unknown program"},
        {{path ("mono.wav"), "--program", "11", "-o", path ("out.wav")}, 2, "unknown program 11"},
        {{path ("mono.wav"), "--ir", path ("junk.wav"), "-o", path ("out.wav")},
         1,
         "as an impulse response: its contents are not a readable WAV file"},
        {{path ("mono.wav"), "--ir", path ("quad.wav"), "-o", path ("out.wav")},
         1,
         "4 channels: a response has 1 or 2"},
        {{path ("mono.wav"), "--ir", path ("double.wav"), "-o", path ("out.wav")},
         1,
         "is a 64-bit float WAV"},
        {{path ("mono.wav"), "--ir", path ("empty.wav"), "-o", path ("out.wav")}, 1, "the file is empty"},
        {{path ("mono.wav"), "--ir", path ("long.wav"), "-o", path ("out.wav")}, 1, "longer than 60 s"},
        {{path ("mono.wav"), "--ir", folder.getFullPathName(), "-o", path ("out.wav")}, 1, "is a folder"},
        {{path ("mono.wav"), "--ir", path ("none.wav"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("empty.wav"), "-o", path ("out.wav")}, 1, "cannot read input"},
        {{path ("mono.wav"), path ("stereo.wav"), "-o", path ("out.wav")},
         2,
         "with several inputs, -o names a folder"},
        {{path ("mono.wav"), path ("stereo.wav"), "--save-state", path ("out.state"), "-o",
          folder.getFullPathName()},
         2,
         "--save-state takes one input"},
        {{path ("mono.wav"), path ("stereo.wav"), "-o", "-"}, 2, "not standard output"},
        {{"-", path ("mono.wav"), "-o", path ("out.wav")}, 2, "must be the only input"},
        {{"-", "-", "-o", path ("out.wav")}, 2, "can be read only once"},
        {{path ("mono.wav"), "--state", path ("junk.wav"), "-o", path ("out.wav")},
         1,
         "not a saved Vorlo state"},
        {{path ("mono.wav"), "--state", path ("junk.state"), "-o", path ("out.wav")},
         1,
         "not a saved Vorlo state"},
        {{path ("mono.wav"), "--state", path ("none.state"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("mono.wav"), "--state", path ("states"), "-o", path ("out.wav")},
         1,
         "is a folder, not a saved state"},
        {{path ("mono.wav"), "--bits", "32f", "-o", path ("out.flac")}, 1, "needs a .wav output"},
        {{path ("mono.wav"), "-o", path ("out.mp3")}, 1, "must end in"},
        {{path ("mono.wav"), "-o", path ("no-such-folder/out.wav")}, 1, "does not exist"},
        {{path ("mono.wav"), "--bits", "20", "-o", path ("out.wav")}, 2, "--bits must be"},
        {{path ("mono.wav"), "--block", "0", "-o", path ("out.wav")}, 2, "--block must be"},
        {{path ("mono.wav"), "--tail", "-2", "-o", path ("out.wav")}, 2, "--tail must be"},
        {{path ("mono.wav"), "--stereo=yes", "-o", path ("out.wav")}, 2, "takes no value"},
        {{path ("mono.wav"), "--frobnicate", "-o", path ("out.wav")}, 2, "unknown option"},
        {{"--", path ("mono.wav"), "-o", path ("out.wav")}, 2, "no output file"},
        {{path ("mono.wav")}, 2, "no output file"},
    };

    // Taken after the last fixture is written and before the first run. Hidden files are included,
    // so a partial file under a dot name would count as well.
    const auto fixtures = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Every message starts with the program's name; the trim takes off the newline at its end,
        // so a newline still found by the next check means a second line.
        EXPECT_TRUE (result.output.trim().startsWith ("vorlo-render: ")) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "more than one line: " << result.output;

        // No output and no temporary left in the folder.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(),
                   fixtures.size());
    }
}

// A change lands on its own sample: the block it falls in is split there and
// every stage takes it up at that sample, so an export at one block size sounds
// as playback at another. Freeze switched on and off at one sample once left
// blocks of 1, 7 and 64 samples -32 to -46 dB from block 512 while frozen, and
// with the shimmer an entirely different tail after the release.
TEST_F (RenderTool, AutomationLandsOnItsSampleWhateverTheBlockSize)
{
    constexpr double rate = 48000.0;
    // 0.4 s of noise, 19200 frames. Noise holds all frequencies, so a stage that takes up a change
    // at the wrong sample alters the output wherever it acts.
    juce::AudioBuffer<float> burst (2, static_cast<int> (0.4 * rate));
    // The fixed seed gives the same noise on every run.
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < burst.getNumSamples(); ++i)
            burst.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
    writeWav (file ("burst.wav"), burst, rate, 32);

    // Changes between any two blocks' edges, some during the glides and
    // fades the ones before them started.
    const struct
    {
        const char* program;
        // Kept as text, because they go to the command line as typed. 0.1003 s is sample 4814.4 at
        // 48 kHz, inside the block of 512 that runs from 4608 to 5119. 0.5001 s lies past the
        // input's end, so that change falls in the tail.
        std::vector<std::pair<const char*, const char*>> changes; // seconds, ID=VALUE
    } cases[] = {
        {"DARK SHIMMER", {{"0.1003", "freeze=on"}, {"0.5001", "freeze=off"}}},
        {"CATHEDRAL", {{"0.2507", "freeze=on"}, {"0.2611", "freeze=off"}, {"0.3", "freeze=on"}}},
        {"PLATE",
         {{"0.0501", "shimmer=1"},
          {"0.0709", "press=1"},
          {"0.1211", "drive=0"},
          {"0.1213", "delay=1"},
          {"0.1500", "haas=on"},
          {"0.2003", "shimmer=0"},
          {"0.2207", "press=0"},
          {"0.2401", "delay=0"},
          {"0.2417", "shimmer=0.7"},
          {"0.2419", "drive=1"},
          {"0.3", "haas=off"}}},
        {"AMBIANCE",
         {{"0.0999", "wet=1"},
          {"0.1003", "predelay=120"},
          {"0.1051", "predelay=2"},
          {"0.1107", "predelay=4"},
          {"0.1311", "gain=0.5"},
          {"0.1401", "tail=1"},
          {"0.1409", "decay=30"},
          {"0.1501", "density=0"},
          {"0.1603", "lf=500"},
          {"0.1609", "hf=2000"},
          {"0.1707", "wet=0.3"}}},
        {"SPRING", {{"0.1201", "stretch=0.5"}, {"0.2111", "direction=on"}, {"0.3013", "normalize=off"}}},
    };

    // Every parameter is automated somewhere.
    for (const auto& spec : VorloParams::table)
    {
        // Keeps the table above in step with the parameters: a parameter added to
        // VorloParams::table without a change here fails this check. The "=" in the comparison
        // stops an id from matching a longer one that begins with it.
        auto automated = false;
        for (const auto& c : cases)
            for (const auto& [seconds, change] : c.changes)
                automated = automated || juce::String (change).startsWith (juce::String (spec.id) + "=");
        EXPECT_TRUE (automated) << spec.id;
    }

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> reference;
        // 512 has to stay first, because the other sizes are compared with its output. Input and
        // tail together are 1.2 s or 57600 frames, so 65536 takes the whole render as one block
        // before any change splits it.
        for (const auto block : {512, 1, 7, 64, 4096, 65536})
        {
            SCOPED_TRACE (juce::String (c.program) + ", block " + juce::String (block));
            juce::StringArray args{
                path ("burst.wav"), "--program", c.program, "--block", juce::String (block),
                "--tail",           "0.8",       "--bits",  "32f",     "-o",
                path ("out.wav")};
            // Each change becomes three arguments: --at, the time and ID=VALUE.
            for (const auto& [seconds, change] : c.changes)
                args.addArray (juce::StringArray{"--at", seconds, change});
            const auto result = runRender (args);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            auto rendered = readAudio (file ("out.wav"));
            ASSERT_NE (rendered.reader, nullptr);
            if (block == 512)
            {
                // A copy, since `rendered` ends with this pass.
                reference = rendered.samples;
                continue;
            }
            // Fatal, because the loops below index both buffers by the reference's length.
            ASSERT_EQ (rendered.samples.getNumSamples(), reference.getNumSamples());
            double signal = 0.0, difference = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                {
                    const auto x = static_cast<double> (reference.getSample (ch, i));
                    const auto d = x - rendered.samples.getSample (ch, i);
                    // Summed in double over both channels; a float sum of this many squares would
                    // lose the small terms that the limit below depends on.
                    signal += x * x;
                    difference += d * d;
                }
            // A silent render would match at every block size, so the reference has to hold real
            // energy. It also keeps the division below away from zero.
            EXPECT_GT (signal, 1.0);
            // The difference may hold at most a billionth of the signal's energy, which is -90 dB.
            // The tiny addend keeps the logarithm finite when the renders are identical: for a
            // signal of 1 it then gives -3000 dB.
            EXPECT_LT (10.0 * std::log10 ((difference + 1.0e-300) / signal), -90.0);
        }
    }

    // A change after the input's end holds the render open until it is heard.
    const auto result = runRender ({path ("burst.wav"), "--program", "0", "--at", "3", "wet=0.9", "--bits",
                                    "32f", "-o", path ("late.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The input ends at 0.4 s and the change comes at 3 s, so the output has to run at least half
    // a second past the change, to 168000 frames.
    EXPECT_GE (readAudio (file ("late.wav")).samples.getNumSamples(), static_cast<int> (3.5 * rate));
}

// The output and the saved state must not land on a file that the render reads, whether that is
// the input or the impulse response. The cases include a path spelled with "/./", which has to be
// recognised as the same file.
TEST_F (RenderTool, NeverOverwritesItsInput)
{
    const auto before = monoInput.loadFileAsString();
    juce::StringArray aliases[] = {
        {path ("mono.wav"), "-o", path ("mono.wav")},
        {path ("mono.wav"), "-o", folder.getFullPathName() + "/./mono.wav"},
        {path ("mono.wav"), "--ir", path ("room.wav"), "-o", path ("room.wav")},
        {path ("mono.wav"), "--save-state", path ("mono.wav"), "-o", path ("out.wav")},
    };

    for (const auto& args : aliases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto result = runRender (args);
        // 1, not 2: the command line is well formed, and the files it names are what clash.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains ("same file")) << result.output;
    }
    EXPECT_EQ (monoInput.loadFileAsString(), before);
    // The last case names out.wav as its output and clashes only through --save-state, so its
    // absence shows that the refusal came before any output was written.
    EXPECT_FALSE (file ("out.wav").exists());
}

// Each case gives the input, the extra options and the format that should come out. Channels and
// rate are the input's unless --stereo asks for two, and the depth is 24-bit integer when --bits
// is not given.
TEST_F (RenderTool, OutputKeepsChannelsAndRateAndAddsTheForcedTail)
{
    const struct
    {
        juce::File input;
        juce::StringArray extra;
        int channels;
        double rate;
        int inputSamples;
        int bits;
        bool floatingPoint;
        // The same number as in --tail, repeated here to work out the expected length.
        double tailSeconds;
    } cases[] = {
        {monoInput, {"--tail", "0.5"}, 1, 44100.0, 11025, 24, false, 0.5},
        {monoInput, {"--stereo", "--tail", "0.5"}, 2, 44100.0, 11025, 24, false, 0.5},
        {stereoInput, {"--bits", "16", "--tail", "0"}, 2, 48000.0, 12000, 16, false, 0.0},
        {stereoInput,
         {"--bits", "32f", "--block", "100", "--tail", "0.25"},
         2,
         48000.0,
         12000,
         32,
         true,
         0.25},
    };

    for (const auto& c : cases)
    {
        juce::StringArray args{c.input.getFullPathName(), "-o", path ("out.wav")};
        args.addArray (c.extra);
        SCOPED_TRACE (args.joinIntoString (" "));
        // Without this, a run that wrote nothing could pass on the file of the case before it.
        file ("out.wav").deleteFile();

        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.isEmpty()) << "not silent off a terminal: " << result.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_NE (rendered.reader, nullptr);
        EXPECT_EQ (static_cast<int> (rendered.reader->numChannels), c.channels);
        EXPECT_EQ (rendered.reader->sampleRate, c.rate);
        EXPECT_EQ (static_cast<int> (rendered.reader->bitsPerSample), c.bits);
        EXPECT_EQ (rendered.reader->usesFloatingPointData, c.floatingPoint);
        // The length is exact: 11025 frames and half a second at 44.1 kHz make 11025 + 22050 =
        // 33075.
        EXPECT_EQ (rendered.reader->lengthInSamples, c.inputSamples + std::llround (c.tailSeconds * c.rate));
        // A file of the right shape could still be silent.
        EXPECT_GT (rendered.samples.getMagnitude (0, rendered.samples.getNumSamples()), 0.01f);

        // Float data with the extension size and the fact chunk the format
        // asks of it, and that sox insists on; integers as plain PCM.
        const auto chunks = readWavChunks (file ("out.wav"));
        EXPECT_EQ (chunks.tag, c.floatingPoint ? 3 : 1);
        // 18 is the 16 bytes of the plain format chunk and 2 for the extension size. Integer files
        // carry no fact chunk, so the count stays at -1 for them.
        EXPECT_EQ (chunks.formatSize, c.floatingPoint ? 18u : 16u);
        EXPECT_EQ (chunks.factFrames, c.floatingPoint ? rendered.reader->lengthInSamples : -1);
    }
}

// With no input named, the renderer plays its own demo. The output name also picks the format,
// here FLAC.
TEST_F (RenderTool, RendersTheBuiltInDemoWithoutInput)
{
    const auto result = runRender ({"--tail", "1", "-o", path ("demo.flac")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readAudio (file ("demo.flac"));
    ASSERT_NE (rendered.reader, nullptr);
    EXPECT_EQ (rendered.reader->numChannels, 2u);
    // One second of this is the tail asked for, so the demo itself has to last more than a second.
    EXPECT_GT (rendered.reader->lengthInSamples, rendered.reader->sampleRate * 2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (rendered.samples.getRMSLevel (channel, 0, rendered.samples.getNumSamples()), 0.001f);
}

// Follows the options through to the saved state. A program may be given by its number or its
// name, in upper or lower case and with an underscore for the space, and the parameter ids ignore
// case too. The state is compared with the same preset table that the test is built with.
TEST_F (RenderTool, ProgramAndSettingsReachTheProcessor)
{
    const struct
    {
        const char* program;
        int index;
    } programs[] = {{"concert_hall", 6}, {"Concert Hall", 6}, {"3", 3}, {"EVERLASTING", 10}};

    for (const auto& p : programs)
    {
        SCOPED_TRACE (p.program);
        const auto result = runRender ({path ("mono.wav"), "--program", p.program, "--set", "WET=0.2",
                                        "--set", "Haas=yes", "--set", "decay=20", "--tail", "0",
                                        "--save-state", path ("out.state"), "-o", path ("out.wav")});
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto state = readState (file ("out.state"));
        ASSERT_NE (state, nullptr);
        const auto& preset = kPresets[static_cast<size_t> (p.index)];
        // The default -1 makes a missing attribute fail instead of passing for program 0. The IR
        // index below falls back to -2, because -1 is a real value there: it stands for a custom
        // response.
        EXPECT_EQ (state->getIntAttribute ("currentPreset", -1), p.index);
        EXPECT_EQ (state->getIntAttribute ("currentIRIndex", -2), p.index);
        EXPECT_NEAR (paramValue (*state, "wet"), 0.2, 1.0e-6); // --set wins over the program
        // A switch is saved as a number, 1 for on.
        EXPECT_NEAR (paramValue (*state, "haas"), 1.0, 1.0e-6);
        EXPECT_NEAR (paramValue (*state, "decay"), 20.0, 1.0e-4);
        EXPECT_NEAR (paramValue (*state, "predelay"), preset.predelay, 1.0e-4); // the rest is the program's
        EXPECT_NEAR (paramValue (*state, "hf"), preset.hf, 1.0e-2);
    }
}

// A chain of three steps: render with a custom response and save the state, render from that state
// and save again, then try damaged copies of the first state. The second render is not given --ir,
// so a response in its state can only have come from the first.
TEST_F (RenderTool, CustomIRAndSavedStateReachTheProcessor)
{
    // --ir comes on top of the program: the state keeps preset 5 while its IR index turns to -1,
    // and its channels and samples are those of room.wav.
    auto result =
        runRender ({path ("stereo.wav"), "--program", "5", "--ir", path ("room.wav"), "--set", "lf=300",
                    "--tail", "0", "--save-state", path ("first.state"), "-o", path ("first.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto first = readState (file ("first.state"));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getIntAttribute ("currentIRIndex", -2), -1);
    EXPECT_EQ (first->getIntAttribute ("customIRChannels"), 2);
    EXPECT_EQ (first->getIntAttribute ("customIRSamples"), 4800);
    EXPECT_NEAR (paramValue (*first, "lf"), 300.0, 1.0e-3);

    // Restoring it brings back the same sound; --set still has the last word.
    result = runRender ({path ("stereo.wav"), "--state", path ("first.state"), "--set", "wet=0.1", "--tail",
                         "0", "--save-state", path ("second.state"), "-o", path ("second.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto second = readState (file ("second.state"));
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getIntAttribute ("currentPreset", -1), 5);
    EXPECT_EQ (second->getIntAttribute ("currentIRIndex", -2), -1);
    // Compared as the encoded text, so the response has to come through restoring and saving
    // without a single sample changed.
    EXPECT_EQ (second->getStringAttribute ("base64:customIR"), first->getStringAttribute ("base64:customIR"));
    EXPECT_NEAR (paramValue (*second, "wet"), 0.1, 1.0e-6);
    // Parameters that the second run did not set have to keep their restored values; "lf" is the
    // one that --set changed in the first run.
    for (const auto* id : {"lf", "predelay", "stretch", "decay", "tail"})
        EXPECT_NEAR (paramValue (*second, id), paramValue (*first, id), 1.0e-4) << id;

    // A damaged copy is refused with the reason before anything is rendered,
    // as the plug-in refuses it: eight characters of the samples changed, or a
    // value that is not a number (the document keeps its length either way).
    juce::MemoryBlock saved;
    ASSERT_TRUE (file ("first.state").loadFileAsData (saved));
    // Built with an explicit length, because the saved form is binary and may hold zero bytes, at
    // which a plain C string would end.
    const std::string document (static_cast<const char*> (saved.getData()), saved.getSize());
    const auto copies = damagedCopies (document, 4000);
    ASSERT_TRUE (copies.valid);

    // Each damaged document goes with the reason the renderer has to print for it.
    for (const auto& [damaged, reason] :
         {std::pair{copies.samples, "The custom IR's samples are damaged: they do not match their checksum"},
          std::pair{copies.notANumber, "The value saved for \"wet\" is not a number: \"abc"}})
    {
        SCOPED_TRACE (reason);
        ASSERT_TRUE (file ("damaged.state").replaceWithData (damaged.data(), damaged.size()));
        // Gone before the run, so that its absence afterwards speaks for this run alone.
        file ("third.wav").deleteFile();
        result = runRender ({path ("stereo.wav"), "--state", path ("damaged.state"), "--tail", "0", "-o",
                             path ("third.wav")});
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains (reason)) << result.output;
        EXPECT_FALSE (file ("third.wav").exists());
    }
}

// With a fully wet, effect-free setting the output is the input convolved with
// the IR. An IR that starts with 100 ms of silence must delay a click
// at the very first sample: if the render started before the IR was in
// force, the click would come straight through.
TEST_F (RenderTool, IRIsInForceFromTheFirstSample)
{
    constexpr double rate = 48000.0;
    // 100 ms at 48 kHz.
    constexpr int onset = 4800;

    // Half a second, 24000 frames. With --tail 0 the output is just as long, so the response from
    // frame 4800 to 7200 falls inside it.
    juce::AudioBuffer<float> click (1, static_cast<int> (rate / 2));
    click.clear();
    click.setSample (0, 0, 0.5f);
    writeWav (file ("click.wav"), click, rate, 32);

    juce::AudioBuffer<float> ir (1, onset + 2400);
    ir.clear();
    // The sign alternates while the level falls, so most of the energy lies at high frequencies;
    // the decay constant is 300 frames.
    for (int i = 0; i < 2400; ++i)
        ir.setSample (0, onset + i, std::exp (-i / 300.0f) * (i % 2 == 0 ? 1.0f : -0.6f));
    writeWav (file ("late.wav"), ir, rate, 32);

    // Each setting that could colour, delay or rescale the response is at its neutral value.
    // predelay and stretch would move the onset that is looked for below, and normalize and gain
    // would change the levels that the limits assume.
    const auto result = runRender ({path ("click.wav"),
                                    "--ir",
                                    path ("late.wav"),
                                    "--set",
                                    "wet=1",
                                    "--set",
                                    "tail=0",
                                    "--set",
                                    "press=0",
                                    "--set",
                                    "drive=0",
                                    "--set",
                                    "shimmer=0",
                                    "--set",
                                    "delay=0",
                                    "--set",
                                    "predelay=0",
                                    "--set",
                                    "haas=off",
                                    "--set",
                                    "freeze=off",
                                    "--set",
                                    "direction=off",
                                    "--set",
                                    "normalize=off",
                                    "--set",
                                    "stretch=1",
                                    "--set",
                                    "lf=20",
                                    "--set",
                                    "hf=20000",
                                    "--set",
                                    "gain=1",
                                    "--tail",
                                    "0",
                                    "--bits",
                                    "32f",
                                    "-o",
                                    path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_NE (rendered.reader, nullptr);
    // Looks at the first 4700 frames. It stops 100 short of the onset, to leave room for filters
    // that spread it a little.
    EXPECT_LT (rendered.samples.getMagnitude (0, 0, onset - 100), 1.0e-3f)
        << "the click came through unconvolved";
    // Frames 4700 to 5299. Without this check a silent output would pass the one above.
    EXPECT_GT (rendered.samples.getMagnitude (0, onset - 100, 600), 0.05f)
        << "the response's onset is missing";
}
// The dry path of the render loop once lost the left (or only) channel: the
// block still carried the "clear" flag from before the input was written into
// it. Fully dry, the output is the input as the reader decodes it (for Ogg
// Vorbis that is the decoded file, not the samples that were encoded), over the
// input's length; half wet with the wet path muted, it is half the input.
TEST_F (RenderTool, DrySignalPassesOnEveryChannelOfEveryInputFormat)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        // A reference to the format objects above, which have to outlive the table.
        juce::AudioFormat& format;
        const char* extension;
        // Only Ogg Vorbis uses the quality, an index into its list of bit rates; the others get 0.
        int bits, quality;
    } formats[] = {
        {wav, ".wav", 24, 0}, {aiff, ".aiff", 24, 0}, {flac, ".flac", 24, 0}, {ogg, ".ogg", 16, 5}};

    for (const auto& f : formats)
    {
        for (const int channels : {1, 2})
        {
            const auto input = file ("dry-" + juce::String (channels) + f.extension);
            writeAudio (f.format, input, makeTone (channels, 9000, 44100.0), 44100.0, f.bits, f.quality);
            // The decoded file is the reference, and its length is what the output has to match.
            const auto decoded = readAudio (input);
            ASSERT_NE (decoded.reader, nullptr);
            const auto length = decoded.samples.getNumSamples();

            for (const auto* wet : {"0", "0.5"})
            {
                SCOPED_TRACE (input.getFileName() + " wet=" + wet);
                juce::StringArray args{input.getFullPathName(),
                                       "--set",
                                       juce::String ("wet=") + wet,
                                       "--tail",
                                       "0",
                                       "--bits",
                                       "32f",
                                       "-o",
                                       path ("dry-out.wav")};
                // With gain=0 the wet half is silent, so at wet 0.5 only the dry half is left.
                if (juce::String (wet) != "0")
                    args.addArray ({"--set", "gain=0"});
                const auto result = runRender (args);
                ASSERT_EQ (result.exitCode, 0) << result.output;

                const auto rendered = readAudio (file ("dry-out.wav"));
                ASSERT_NE (rendered.reader, nullptr);
                ASSERT_EQ (rendered.samples.getNumChannels(), channels);
                ASSERT_EQ (rendered.samples.getNumSamples(), length);
                // Halving a float is exact, so the comparison below can ask for equality in both
                // cases.
                const auto scale = juce::String (wet) == "0" ? 1.0f : 0.5f;
                for (int channel = 0; channel < channels; ++channel)
                {
                    // Counted, so that a broken channel gives one failure instead of thousands.
                    int mismatches = 0;
                    for (int i = 0; i < length; ++i)
                        mismatches += rendered.samples.getSample (channel, i) !=
                                      scale * decoded.samples.getSample (channel, i);
                    EXPECT_EQ (mismatches, 0) << "channel " << channel;
                    // The tone peaks near 0.3. This catches an input that decoded to silence,
                    // which a silent output would match.
                    EXPECT_GT (rendered.samples.getMagnitude (channel, 0, length), 0.1f * scale)
                        << "channel " << channel;
                }
            }
        }
    }
}

TEST_F (RenderTool, IntegerOutputAtWetZeroKeepsEveryInputSample)
{
    // Samples above half scale are where a writer that truncates from 32 bits
    // lands one step low; the output at the input's depth or deeper must hold
    // exactly the input's integers.
    juce::AudioBuffer<float> loud (2, 4000);
    // The right channel runs at twice the left's frequency, and the peak of 0.97 takes both well
    // above half scale.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (channel, i, 0.97f * std::sin (0.013f * static_cast<float> (i * (channel + 1))));

    // Reads both channels of a stereo file as integers, with no float in between, and returns them
    // end to end as one vector. The reader puts a sample at the top of 32 bits whatever its depth,
    // so files of different depths compare directly: 1000 in 16 bits and the same level in 24
    // bits, 256000, both read as 65536000.
    const auto integers = [] (const juce::File& f)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (f.createInputStream().release(), true));
        std::vector<int> left (static_cast<size_t> (reader->lengthInSamples)), right (left.size());
        // These point into the vectors, so the right channel is appended to the left only after
        // the read.
        int* channels[] = {left.data(), right.data()};
        reader->read (channels, 2, 0, static_cast<int> (left.size()), false);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    // The output is never shallower than the input, since fewer bits could not hold every input
    // value.
    for (const auto& [inputBits, outputBits] : {std::pair{16, "16"}, {16, "24"}, {24, "24"}})
    {
        SCOPED_TRACE (juce::String (inputBits) + " bits in, " + outputBits + " out");
        const auto input = file ("loud.wav");
        writeWav (input, loud, 48000.0, inputBits);
        const auto result = runRender ({input.getFullPathName(), "--set", "wet=0", "--tail", "0", "--bits",
                                        outputBits, "-o", path ("loud-out.wav")});
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (integers (file ("loud-out.wav")), integers (input));
    }
}

// A file cut short (its data chunk claims more than was written) renders, as
// input or as IR, the audio it really holds, and says how much that is.
TEST_F (RenderTool, FilesCutShortRenderWhatTheyHoldAndSaySo)
{
    juce::MemoryBlock whole;
    ASSERT_TRUE (stereoInput.loadFileAsData (whole));
    constexpr int framesKept = 5000; // of 12000, 24-bit stereo
    const auto* bytes = static_cast<const char*> (whole.getData());
    const char tag[] = "data";
    // Finds where the samples start: the "data" tag, then 4 bytes for the tag and 4 for the size.
    // `tag + 4` leaves out the string's terminating zero. When the tag is not found, the result is
    // over 200 and the assertion below stops the test.
    const auto headerBytes = std::search (bytes, bytes + 200, tag, tag + 4) - bytes + 8;
    ASSERT_LT (headerBytes, 200);
    const auto cut = file ("cut.wav");
    // A frame is 6 bytes, two channels of 3. The 3 extra bytes are half a frame, which the reader
    // has to drop: 30003 bytes still count as 5000 frames.
    ASSERT_TRUE (
        cut.replaceWithData (whole.getData(), static_cast<size_t> (headerBytes + framesKept * 6 + 3)));

    // The same file serves as input and as response, so one run shows both warnings. The
    // response's comes first.
    const auto result = runRender ({cut.getFullPathName(), "--ir", cut.getFullPathName(), "--tail", "0.1",
                                    "--save-state", path ("cut.state"), "-o", path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 2) << result.output;
    // 12000 frames at 48 kHz are 0.25 s; 5000 are 0.104 s, printed as 0.10.
    const auto said = ": its header promises 0.25 s (12000 frames) but it holds 0.10 s (5000 frames)";
    EXPECT_TRUE (lines[0].startsWith ("vorlo-render: warning: impulse response \"" + cut.getFullPathName()) &&
                 lines[0].contains (said))
        << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("vorlo-render: warning: input \"" + cut.getFullPathName()) &&
                 lines[1].contains (said))
        << lines[1];

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_NE (rendered.reader, nullptr);
    // The tail is added to the frames really there: 5000 + 0.1 x 48000 = 9800.
    EXPECT_EQ (rendered.reader->lengthInSamples, framesKept + 4800);
    const auto state = readState (file ("cut.state"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("customIRSamples"), framesKept);
}

// Without --tail the render runs until the output has stayed below -96 dBFS
// for half a second: the long programs ring well past the plug-in's nominal
// 8 s, and one that never dies away stops 60 s after the input.
TEST_F (RenderTool, DefaultTailEndsAfterHalfASecondOfSilence)
{
    // About 0.0000158 as a linear level. It lies above the -100 dB at which decibelsToGain would
    // by default return 0.
    const auto threshold = juce::Decibels::decibelsToGain (-96.0f);
    const struct
    {
        const char* program;
        double minimumTail; // seconds after the input
    } cases[] = {{"CATHEDRAL", 8.5}, {"DARK SHIMMER", 8.5}, {"EVERLASTING", 30.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        const auto result =
            runRender ({path ("mono.wav"), "--program", c.program, "--bits", "32f", "-o", path ("out.wav")});
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_NE (rendered.reader, nullptr);
        const auto& audio = rendered.samples;
        const auto length = audio.getNumSamples();
        // The input's 11025 frames are taken off first, so this is the time after it in seconds.
        const auto tail = (length - 11025) / 44100.0;

        EXPECT_GT (tail, c.minimumTail);
        EXPECT_LT (tail, 60.0);
        // 22050 frames are the half second of silence at 44.1 kHz. The output is mono, so channel
        // 0 is the whole of it.
        const auto quietStart = length - 22050;
        EXPECT_LT (audio.getMagnitude (0, quietStart, 22050), threshold) << "the last half second rings";
        // The frame just before the quiet stretch must still reach the threshold. With the check
        // above, this pins the end to exactly half a second after the last audible frame.
        EXPECT_GE (std::abs (audio.getSample (0, quietStart - 1)), threshold)
            << "the render went on past half a second of silence";
    }

    // The longest IR stretched four times under the longest tail rings
    // for more than a minute after the demo: the render stops at the minute.
    auto result = runRender ({"--tail", "0", "-o", path ("demo.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Rendered with no tail, this is the demo's own length, from which the minute is counted.
    const auto demoLength = readAudio (file ("demo.wav")).reader->lengthInSamples;
    result = runRender (
        {"--program", "EVERLASTING", "--set", "stretch=4", "--set", "decay=30", "-o", path ("demo.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto capped = readAudio (file ("demo.wav"));
    // Exactly 60 s at 48 kHz, 2880000 frames, so it was the limit that ended the render and not
    // silence.
    EXPECT_EQ (capped.reader->lengthInSamples, demoLength + 60 * 48000);
}

// Several inputs render into a folder under their own names, made when it
// does not exist yet. Each file gets a line: where it went, or why it failed;
// a bad file costs only itself, and the exit status says not everything did.
TEST_F (RenderTool, BatchRendersEachFileAndReportsEachOnItsLine)
{
    // Only named here; the first run has to create it.
    const auto outFolder = file ("out");
    file ("junk.wav").replaceWithText ("this is not audio");
    writeWav (file ("quad.wav"), makeTone (4, 1000, 48000.0), 48000.0);
    juce::OggVorbisAudioFormat ogg;
    writeAudio (ogg, file ("voice.ogg"), makeTone (2, 8000, 44100.0), 44100.0, 16, 5);

    // Good and bad files alternate, so a failure has to let the files after it go on. Three of the
    // six fail, which makes the exit status 1.
    auto result = runRender ({path ("mono.wav"), path ("junk.wav"), path ("stereo.wav"),
                              path ("missing.flac"), path ("quad.wav"), path ("voice.ogg"), "--tail", "0.2",
                              "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 1);

    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // Fatal, because the lines are indexed below. They come in the order of the inputs, one each.
    ASSERT_EQ (lines.size(), 6) << result.output;
    // Builds the exact line for a file that succeeded. The time is the length of the output, tail
    // included: 0.25 s of input and 0.2 s of tail give 0.45.
    const auto renderedTo = [&outFolder] (const char* input, const char* output, const char* seconds)
    {
        return juce::String ("vorlo-render: rendered ") + input + " to \"" +
               outFolder.getChildFile (output).getFullPathName() + "\" (" + seconds + " s)";
    };
    EXPECT_EQ (lines[0], renderedTo ("mono.wav", "mono.wav", "0.45"));
    EXPECT_TRUE (lines[1].contains ("junk.wav") && lines[1].contains ("not a readable WAV file")) << lines[1];
    EXPECT_EQ (lines[2], renderedTo ("stereo.wav", "stereo.wav", "0.45"));
    EXPECT_TRUE (lines[3].contains ("missing.flac") && lines[3].contains ("does not exist")) << lines[3];
    EXPECT_TRUE (lines[4].contains ("quad.wav") && lines[4].contains ("4 channels")) << lines[4];
    // The output is a WAV whatever the input was. 8000 frames at 44.1 kHz are 0.18 s, so with the
    // tail it is 0.38.
    EXPECT_EQ (lines[5], renderedTo ("voice.ogg", "voice.wav", "0.38"));

    const struct
    {
        const char* name;
        int channels;
        int inputSamples;
        double rate;
    } rendered[] = {
        {"mono.wav", 1, 11025, 44100.0}, {"stereo.wav", 2, 12000, 48000.0}, {"voice.wav", 2, 8000, 44100.0}};
    for (const auto& r : rendered)
    {
        SCOPED_TRACE (r.name);
        const auto audio = readAudio (outFolder.getChildFile (r.name));
        ASSERT_NE (audio.reader, nullptr);
        EXPECT_EQ (static_cast<int> (audio.reader->numChannels), r.channels);
        EXPECT_EQ (audio.reader->lengthInSamples, r.inputSamples + std::llround (0.2 * r.rate));
    }
    // The three good ones and nothing else: no file for a failed input and no temporary.
    EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

    // The folder and its files exist by now. Rendering over earlier outputs is allowed, and with
    // every input good the status is 0.
    result = runRender (
        {path ("mono.wav"), path ("stereo.wav"), "--tail", "0", "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 0) << result.output;

    // Two inputs of one name from different folders: the second would overwrite the first.
    ASSERT_TRUE (file ("other").createDirectory());
    // The stereo input under the mono one's name, so that the channel count below tells which of
    // the two was written.
    ASSERT_TRUE (stereoInput.copyFileTo (file ("other/mono.wav")));
    result = runRender (
        {path ("mono.wav"), path ("other/mono.wav"), "--tail", "0", "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("would overwrite")) << result.output;
    // One channel: the first input was rendered and the second did not replace it.
    EXPECT_EQ (readAudio (outFolder.getChildFile ("mono.wav")).reader->numChannels, 1u);

    // With one input, a trailing slash names a folder, made with its parents.
    result = runRender ({path ("mono.wav"), "--tail", "0", "-o", path ("new/takes") + "/"});
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // Rendering into a folder reports where the file went even for a single input, whereas a run
    // with a named output file prints nothing.
    EXPECT_TRUE (result.output.contains ("rendered mono.wav to")) << result.output;
    EXPECT_NE (readAudio (file ("new/takes/mono.wav")).reader, nullptr);

    // A file where the folder should be stays a file.
    file ("plain").replaceWithText ("a file");
    result = runRender ({path ("mono.wav"), path ("stereo.wav"), "--tail", "0", "-o", path ("plain")});
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("is a file")) << result.output;
    EXPECT_EQ (file ("plain").loadFileAsString(), "a file");
}

// Columns collapsed to single spaces, one entry per line.
juce::StringArray collapsedLines (const juce::String& text)
{
    // Makes the checks independent of column widths: a line such as "wet   0 to 1   0.4" becomes
    // "wet 0 to 1 0.4".
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (text.trim()))
    {
        juce::StringArray tokens;
        tokens.addTokens (line, " ", "");
        // Two spaces in a row leave an empty token between them, which would bring the doubled
        // space back when joined.
        tokens.removeEmptyStrings();
        lines.add (tokens.joinIntoString (" "));
    }
    return lines;
}

// Listing takes no input or output file. The first half checks the programs against the preset
// table, the rest checks that the parameter listing shows the values a render with the same
// options would start from.
TEST_F (RenderTool, ListsProgramsAndTheParameterValuesARenderUses)
{
    auto result = runRender ({"--list-programs"});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto programs = juce::StringArray::fromLines (result.output.trim());
    // Fatal, because the loop indexes the lines by program number.
    ASSERT_EQ (programs.size(), kNumPresets);
    for (int i = 0; i < kNumPresets; ++i)
        EXPECT_EQ (programs[i].trim(), juce::String (i) + "  " + kPresets[static_cast<size_t> (i)].name);

    // Alone: program 0 (SMALL ROOM), which a render without options plays,
    // not the layout's defaults. With options: what they make of it.
    const struct
    {
        juce::StringArray args;
        // Whole lines after collapsing: id, range, unit if there is one, value, the value as the
        // plug-in displays it, and name. \xc3\x97 is the multiplication sign in UTF-8.
        std::vector<const char*> expected;
    } cases[] = {
        {{},
         {"wet 0 to 1 0.4 40% Dry/Wet", "predelay 0 to 120 ms 21 21 ms Pre-Delay",
          "stretch 0.1 to 4 x 1.18 1.18\xc3\x97 IR Stretch", "hf 1000 to 20000 Hz 20000 20k Hz HF Damp",
          "decay 0.5 to 30 s 0.8 0.8 s Tail Decay", "gain 0 to 4 x 2.43 7.7 dB Output",
          "haas off|on off Off Haas", "normalize off|on on On Normalize"}},
        {{"--program", "concert hall", "--set", "DECAY=20", "--set", "freeze=yes"},
         {"wet 0 to 1 0.65 65% Dry/Wet", "hf 1000 to 20000 Hz 15000 15k Hz HF Damp",
          "decay 0.5 to 30 s 20 20.0 s Tail Decay", "haas off|on on On Haas", "freeze off|on on On Freeze"}},
        // A value with a unit is converted to the parameter's.
        {{"--set", "predelay=0.05s", "--set", "gain=-6dB", "--set", "hf=8kHz", "--set", "stretch=150%"},
         {"predelay 0 to 120 ms 50 50 ms Pre-Delay", "gain 0 to 4 x 0.5 -6.0 dB Output",
          "hf 1000 to 20000 Hz 8000 8k Hz HF Damp", "stretch 0.1 to 4 x 1.5 1.50\xc3\x97 IR Stretch"}},
    };
    // The unit cases show both forms of a value: 0.05 s is 50 ms, 150% is 1.5, and -6 dB is
    // 10^(-6/20) = 0.501, listed as 0.5.
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.add ("--list-parameters");
        SCOPED_TRACE (args.joinIntoString (" "));
        result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto parameters = collapsedLines (result.output);
        // One line for each parameter, so one left out of the listing fails even if no case names
        // it.
        EXPECT_EQ (parameters.size(), static_cast<int> (VorloParams::numParameters) + 1); // and a heading
        for (const auto* line : c.expected)
            EXPECT_TRUE (parameters.contains (line)) << line << "\n" << result.output;
    }

    // Every spelling of a switch value.
    for (const auto* on : {"on", "ON", "true", "Yes", "1"})
        for (const auto* off : {"off", "False", "no", "0"})
        {
            SCOPED_TRACE (juce::String (on) + " / " + off);
            // Program 6 is CONCERT HALL, which the listing above shows with haas on. An "off" that
            // was ignored would therefore be seen.
            result = runRender ({"--program", "6", "--set", juce::String ("freeze=") + on, "--set",
                                 juce::String ("haas=") + off, "--list-parameters"});
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto parameters = collapsedLines (result.output);
            EXPECT_TRUE (parameters.contains ("freeze off|on on On Freeze")) << result.output;
            EXPECT_TRUE (parameters.contains ("haas off|on off Off Haas")) << result.output;
        }
}

// Each end of every range, typed as --list-parameters shows it, is taken as it
// is: all the bottoms in one render's settings, all the tops in another's.
TEST_F (RenderTool, EveryRangesEndsAreAcceptedAsTyped)
{
    for (const auto top : {false, true})
    {
        juce::StringArray args;
        juce::StringArray expected;
        for (const auto& spec : VorloParams::table)
            if (!spec.isSwitch())
            {
                // The same text is typed on the command line and expected back, so a rounding that
                // puts an end just outside its range shows up as a refusal.
                const auto end = juce::String (top ? spec.end : spec.start);
                args.addArray ({"--set", juce::String (spec.id) + "=" + end});
                // The start of the line as collapsed, for example "predelay 0 to 120 ms 0 " for
                // the bottom of predelay. A parameter without a unit has a single space there. The
                // space at the end stops a value of 1 from matching 1.5.
                expected.add (
                    juce::String (spec.id) + " " + juce::String (spec.start) + " to " +
                    juce::String (spec.end) +
                    (juce::String (spec.unit).isEmpty() ? " " : " " + juce::String (spec.unit) + " ") + end +
                    " ");
            }
        args.add ("--list-parameters");
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto lines = collapsedLines (result.output);
        for (const auto& line : expected)
        {
            bool found = false;
            // Only the beginning is compared; the displayed value and the name that follow are
            // left open.
            for (const auto& listed : lines)
                found = found || listed.startsWith (line);
            EXPECT_TRUE (found) << line << "\n" << result.output;
        }
    }
}

// Ties three texts together: the version to the one the plug-in is built with, the help to 80
// columns, and the manual page to the options that the help lists.
TEST_F (RenderTool, HelpFitsATerminalAndTheVersionIsThePluginsOwn)
{
    auto result = runRender ({"--version"});
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.output, "vorlo-render " VORLO_PLUGIN_VERSION "\n");

    result = runRender ({"--help"});
    EXPECT_EQ (result.exitCode, 0);
    for (const auto& line : juce::StringArray::fromLines (result.output))
        EXPECT_LE (line.length(), 80) << line;

    // The manual page names every option the help does, as groff spells it.
    const auto manual = juce::File (VORLO_RENDER_MANUAL).loadFileAsString();
    // A manual that could not be read loads as an empty string and stops here, with one clear
    // failure.
    ASSERT_TRUE (manual.contains (".SH OPTIONS"));
    auto options = 0;
    for (const auto& line : juce::StringArray::fromLines (result.output))
    {
        // Lines that describe an option begin with two spaces and a dash; the rest are headings,
        // examples or continued text.
        if (!line.startsWith ("  -"))
            continue;
        // The options stand in the first 23 columns. Splitting at commas and spaces parts a short
        // form from a long one, and words without a dash are the names of values. groff writes
        // each dash escaped, so --tail is looked up as \-\-tail.
        for (const auto& word : juce::StringArray::fromTokens (line.substring (0, 23), ", ", ""))
            if (word.startsWithChar ('-'))
            {
                ++options;
                EXPECT_TRUE (manual.contains (word.replace ("-", "\\-"))) << word;
            }
    }
    // If the help's layout changed and the loop found nothing, the test would otherwise pass
    // without having checked an option.
    EXPECT_GT (options, 10);
}

// "-" reads standard input and writes standard output, and gives what the same
// render between files gives; "--" lets an input start with "-".
TEST_F (RenderTool, StandardStreamsAndInputsAfterTheEndOfOptions)
{
    // Shared by both renders, so that the streams are the only difference between them. The spaces
    // at both ends let it be joined into either command.
    const auto options = " --ir " + shellQuoted (path ("room.wav")) + " --tail 0.2 --bits 32f ";
    const auto exe = shellQuoted (VORLO_RENDER_EXE);
    ASSERT_EQ (runShell (exe + " " + shellQuoted (path ("mono.wav")) + options + "-o " +
                         shellQuoted (path ("files.wav"))),
               0);
    // The output is opened by the shell, so the renderer cannot learn its name or format; it sees
    // only a stream.
    ASSERT_EQ (runShell ("cat " + shellQuoted (path ("mono.wav")) + " | " + exe + " -" + options + "-o - > " +
                         shellQuoted (path ("piped.wav"))),
               0);
    const auto fromFiles = readAudio (file ("files.wav"));
    const auto piped = readAudio (file ("piped.wav"));
    ASSERT_NE (fromFiles.reader, nullptr);
    ASSERT_NE (piped.reader, nullptr);
    ASSERT_EQ (piped.samples.getNumSamples(), fromFiles.samples.getNumSamples());
    // One channel, so comparing channel 0 below compares everything.
    ASSERT_EQ (piped.samples.getNumChannels(), 1);
    // Compared byte for byte, which the equal lengths checked above make possible.
    EXPECT_EQ (std::memcmp (piped.samples.getReadPointer (0), fromFiles.samples.getReadPointer (0),
                            sizeof (float) * static_cast<size_t> (piped.samples.getNumSamples())),
               0);
    EXPECT_GT (piped.samples.getMagnitude (0, 0, piped.samples.getNumSamples()), 0.01f);

    // Not audio on standard input: refused with its reason.
    EXPECT_EQ (runShell ("echo 'not audio' | " + exe + " - -o " + shellQuoted (path ("none.wav")) + " 2> " +
                         shellQuoted (path ("err.txt"))),
               1);
    EXPECT_TRUE (
        file ("err.txt").loadFileAsString().contains ("standard input is not WAV, AIFF, FLAC or Ogg"))
        << file ("err.txt").loadFileAsString();

    // A WAV written to a pipe cannot fill in its length afterwards: whatever its
    // data chunk claims (sox: almost 2 GiB, others 0 or 4 GiB), it is as long
    // as the stream.
    juce::MemoryBlock wav;
    ASSERT_TRUE (monoInput.loadFileAsData (wav));
    const auto* bytes = static_cast<char*> (wav.getData());
    const char tag[] = "data";
    // The size field follows the four letters of the tag, hence + 4. The assertion fails when no
    // tag is found near the start.
    const auto dataSizeAt = static_cast<size_t> (std::search (bytes, bytes + 200, tag, tag + 4) - bytes + 4);
    ASSERT_LT (dataSizeAt, 200u);
    for (const juce::uint32 claim : {0x7fffefffu, 0u, 0xffffffffu})
    {
        SCOPED_TRACE (claim);
        auto streamed = wav;
        // The size is stored little-endian, and the next line copies raw bytes, so a big-endian
        // machine has to swap them first.
        const auto littleEndianClaim = juce::ByteOrder::swapIfBigEndian (claim);
        // Only these four bytes change; the samples stay whole, which is why each claim has to
        // give the same 11025 frames.
        streamed.copyFrom (&littleEndianClaim, static_cast<int> (dataSizeAt), 4);
        ASSERT_TRUE (file ("streamed.wav").replaceWithData (streamed.getData(), streamed.getSize()));
        EXPECT_EQ (runShell (exe + " - --tail 0 -o " + shellQuoted (path ("streamed-out.wav")) + " < " +
                             shellQuoted (path ("streamed.wav")) + " 2> " + shellQuoted (path ("err.txt"))),
                   0);
        // Nothing is printed. A named file whose header promises too much earns a warning, but on
        // a stream such a claim is normal.
        EXPECT_EQ (file ("err.txt").loadFileAsString(), "");
        EXPECT_EQ (readAudio (file ("streamed-out.wav")).reader->lengthInSamples, 11025);
    }

    ASSERT_TRUE (monoInput.copyFileTo (file ("-take.wav")));
    // The name has to reach the renderer with the dash in front, and a full path would begin with
    // a slash. So the shell changes into the folder and uses relative names.
    ASSERT_EQ (runShell ("cd " + shellQuoted (folder.getFullPathName()) + " && " + exe +
                         " --tail 0 -o dashed.wav -- -take.wav"),
               0);
    EXPECT_EQ (readAudio (file ("dashed.wav")).reader->lengthInSamples, 11025);
}

// Asked for stereo, a mono input feeds both sides of the stereo layout: dry,
// each side is the input; wet, each side carries its own reverb.
TEST_F (RenderTool, MonoInputRendersInStereoOnRequest)
{
    // The input as decoded is the reference for both dry channels.
    const auto input = readAudio (monoInput);
    auto result = runRender ({path ("mono.wav"), "--stereo", "--set", "wet=0", "--tail", "0", "--bits", "32f",
                              "-o", path ("dry.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto dry = readAudio (file ("dry.wav"));
    ASSERT_EQ (dry.samples.getNumChannels(), 2);
    ASSERT_EQ (dry.samples.getNumSamples(), input.samples.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (dry.samples.getReadPointer (channel), input.samples.getReadPointer (0),
                                sizeof (float) * static_cast<size_t> (dry.samples.getNumSamples())),
                   0)
            << "channel " << channel;

    result = runRender ({path ("mono.wav"), "--stereo", "--set", "wet=1", "--tail", "0.5", "--bits", "32f",
                         "-o", path ("wet.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto wet = readAudio (file ("wet.wav"));
    ASSERT_EQ (wet.samples.getNumChannels(), 2);
    const auto length = wet.samples.getNumSamples();
    // Left minus right. It is silent when the two sides are equal, however loud they are
    // themselves.
    juce::AudioBuffer<float> difference (1, length);
    difference.copyFrom (0, 0, wet.samples, 0, 0, length);
    difference.addFrom (0, 0, wet.samples, 1, 0, length, -1.0f);
    // Each side has to be audible on its own, since one silent side would also make a large
    // difference.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (wet.samples.getRMSLevel (channel, 0, length), 0.01f) << "channel " << channel;
    EXPECT_GT (difference.getRMSLevel (0, 0, length), 0.001f) << "both sides carry the same reverb";
}

// An existing output is replaced and keeps its permissions, unless it is
// read-only; an output that is a symbolic link is written through, the link
// staying a link, as the help says.
TEST_F (RenderTool, OutputsAreReplacedThroughLinksUnlessReadOnly)
{
    // lstat looks at the path itself and not at what a link points to. The mask keeps the
    // permission bits and drops the file type; -1 means the path does not exist.
    const auto modeOf = [] (const juce::File& f)
    {
        // The word struct is needed, because stat is also the name of a function.
        struct stat info
        {
        };
        return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<int> (info.st_mode & 07777)
                                                                   : -1;
    };
    // Writes audio and state in one run, so that each case covers both outputs.
    const auto render = [this] (const juce::String& output, const juce::String& stateOutput) {
        return runRender ({path ("mono.wav"), "--tail", "0", "--save-state", stateOutput, "-o", output});
    };

    // Read-only: refused, left as it was.
    file ("locked.wav").replaceWithText ("keep me");
    chmod (path ("locked.wav").toRawUTF8(), 0444);
    auto result = render (path ("locked.wav"), path ("s.state"));
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("is read-only; refusing to replace it")) << result.output;
    EXPECT_EQ (file ("locked.wav").loadFileAsString(), "keep me");
    EXPECT_EQ (modeOf (file ("locked.wav")), 0444);
    // The state's own path was free, so the refusal has to come before either output is written.
    EXPECT_FALSE (file ("s.state").exists());

    // Writable: replaced, with its permissions.
    file ("shared.wav").replaceWithText ("old");
    // Group write is a bit that a new file does not get under the common umask of 022, so finding
    // it afterwards shows that the old permissions were carried over.
    chmod (path ("shared.wav").toRawUTF8(), 0664);
    result = render (path ("shared.wav"), path ("s.state"));
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (readAudio (file ("shared.wav")).reader, nullptr);
    EXPECT_EQ (modeOf (file ("shared.wav")), 0664);

    // Links, to an existing file and to one still to be made, relative and absolute.
    ASSERT_TRUE (file ("takes").createDirectory());
    file ("takes/old.wav").replaceWithText ("old");
    ASSERT_TRUE (file ("takes/old.wav").createSymbolicLink (file ("to-old.wav"), true));
    // Points to a file that does not exist yet, by a path that counts from the link's own folder
    // and not from where the renderer was started.
    ASSERT_EQ (symlink ("takes/new.wav", path ("to-new.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink (path ("takes/state").toRawUTF8(), path ("to-state").toRawUTF8()), 0);
    for (const auto* link : {"to-old.wav", "to-new.wav"})
    {
        SCOPED_TRACE (link);
        // The state goes through its link both times: the first pass creates takes/state and the
        // second replaces it.
        result = render (path (link), path ("to-state"));
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Writing a temporary file and renaming it over the given name would turn the link into a
        // plain file, which these two checks catch.
        EXPECT_TRUE (file (link).isSymbolicLink());
        EXPECT_TRUE (file ("to-state").isSymbolicLink());
        EXPECT_NE (readAudio (file (link).getLinkedTarget()).reader, nullptr);
        EXPECT_NE (readState (file ("takes/state")), nullptr);
    }

    // A link to the input is the input.
    ASSERT_TRUE (monoInput.createSymbolicLink (file ("to-input.wav"), true));
    // The input would be destroyed through the link, so the paths have to be compared after links
    // are followed.
    result = render (path ("to-input.wav"), path ("s2.state"));
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("same file as the input")) << result.output;
}

// Ctrl-C or SIGTERM part way through leaves neither the hidden partial file nor
// a changed output, and the renderer ends as the signal ends a program.
TEST_F (RenderTool, InterruptedRenderLeavesNothingBehind)
{
    file ("out.wav").replaceWithText ("previous");
    // Hidden files are counted too, so a partial file left behind raises the number, as a new
    // out.state would.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size();

    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE (signalNumber);
        // An hour of tail takes far longer than the test waits.
        const auto command = commandLine ({path ("mono.wav"), "--tail", "3600", "--save-state",
                                           path ("out.state"), "-o", path ("out.wav")});
        // Forked by hand, because the test needs the child's pid while it is still running;
        // runRender comes back only with the finished result.
        const auto pid = fork();
        if (pid == 0)
        {
            // The child's messages would otherwise mix with the test's output. execute does not
            // return, so the child gets no further than this block.
            const auto devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execute (command);
        }
        ASSERT_GT (pid, 0);

        // Wait for the hidden file to be written to.
        bool partialSeen = false;
        // At most 6000 waits of 10 ms, about a minute, so a renderer that never writes fails the
        // test instead of hanging it.
        for (int attempt = 0; attempt < 6000 && !partialSeen; ++attempt)
        {
            // The partial file has a name that begins with a dot. At 24 bits mono, 100000 bytes
            // are about 33000 frames or 0.75 s, so the render is past the 0.25 s input and in its
            // tail.
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
                partialSeen = partialSeen || f.getSize() > 100000;
            if (!partialSeen)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        // Not fatal, so that the child is still signalled and reaped below when the file was never
        // seen.
        EXPECT_TRUE (partialSeen);

        kill (pid, signalNumber);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The child has to die of the signal itself. A handler that cleaned up and then called
        // exit would give an ordinary status, and a shell script around it would not know that it
        // was interrupted.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;

        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), before);
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous");
    }
}

// On a terminal the status line names the file and never reaches the last
// column, however narrow the terminal: a line that wraps scrolls one line per
// update. Batch renders number their files.
TEST_F (RenderTool, StatusLineFitsTheTerminal)
{
    // 4 s of audio and a 2 s tail give the status line time to be redrawn, and the name is too
    // long for the narrow terminals.
    writeWav (file ("a-rather-long-name-for-a-take.wav"), makeTone (2, 48000 * 4, 48000.0), 48000.0);
    for (const int columns : {120, 40, 24, 12})
    {
        for (const bool batch : {false, true})
        {
            SCOPED_TRACE (juce::String (columns) + (batch ? " columns, batch" : " columns"));
            juce::StringArray args{path ("a-rather-long-name-for-a-take.wav"), "--tail", "2"};
            if (batch)
                args.addArray ({path ("stereo.wav"), "-o", path ("batch/")});
            else
                args.addArray ({"-o", path ("out.wav")});

            // Stays -1 if the terminal could not be made, so the assertion below fails.
            int exitCode = -1;
            const auto drawn = runInTerminal (args, columns, exitCode);
            ASSERT_EQ (exitCode, 0) << drawn;

            juce::StringArray pieces;
            // A status line is redrawn after a carriage return, so splitting at both characters
            // gives each state the line went through as its own piece.
            pieces.addTokens (drawn, "\r\n", "");
            int statusLines = 0;
            for (const auto& piece : pieces)
            {
                if (piece.startsWith ("vorlo-render: "))
                    continue; // a message has lines of its own and may wrap
                // Strictly less, so at 12 columns a piece has at most 11 characters: filling the
                // last column is already enough to make some terminals wrap.
                EXPECT_LT (piece.length(), columns) << "\"" << piece << "\"";
                if (piece.trim().endsWith ("%"))
                {
                    ++statusLines;
                    // Narrower terminals may have no room for the name. From 40 columns on, at
                    // least its end has to be there, which is the part that tells takes apart.
                    if (columns >= 40)
                    {
                        EXPECT_TRUE (piece.contains ("take.wav") || piece.contains ("stereo.wav")) << piece;
                    }
                    // The count needs less room than the name, so it is expected from 24 columns
                    // on.
                    if (batch && columns >= 24)
                    {
                        EXPECT_TRUE (piece.startsWith ("[1/2] ") || piece.startsWith ("[2/2] ")) << piece;
                    }
                }
            }
            // Without this, a renderer that drew no status at all would pass every check above.
            EXPECT_GT (statusLines, 5) << drawn;
        }
    }
}
} // namespace

// A preset saved from the plug-in's window is a saved state under a name: by
// name it renders exactly as its file does through --state, and a missing or
// damaged one is a bad command line that renders nothing.
TEST_F (RenderTool, UserPresetsRenderByNameAsTheirSavedState)
{
    // The renderer inherits XDG_DATA_HOME, set below, and so looks for presets in the test's
    // folder instead of the user's own.
    const auto dataHome = file ("data");
    const auto presets = dataHome.getChildFile ("Vorlo/Presets");
    ASSERT_TRUE (presets.createDirectory());
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    // A custom response and a program together, so that the preset carries both embedded audio and
    // settings. The preset is this run's saved state, copied under another name.
    auto result =
        runRender ({path ("stereo.wav"), "--program", "5", "--ir", path ("room.wav"), "--tail", "0.2",
                    "--bits", "32f", "--save-state", path ("room.state"), "-o", path ("first.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_TRUE (file ("room.state").copyFileTo (presets.getChildFile ("My Room.vorlopreset")));
    // A damaged preset beside a good one must not stop the listing from working.
    ASSERT_TRUE (presets.getChildFile ("Broken.vorlopreset").replaceWithText ("not a state"));

    result = runRender ({"--list-presets"});
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("My Room")) << result.output;

    result = runRender ({path ("stereo.wav"), "--preset", "My Room", "--tail", "0.2", "--bits", "32f", "-o",
                         path ("by-name.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The same options as the render by name, with the state file in place of the preset, so
    // nothing else can account for a difference.
    result = runRender ({path ("stereo.wav"), "--state", path ("room.state"), "--tail", "0.2", "--bits",
                         "32f", "-o", path ("by-state.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    juce::MemoryBlock byName, byState;
    ASSERT_TRUE (file ("by-name.wav").loadFileAsData (byName));
    ASSERT_TRUE (file ("by-state.wav").loadFileAsData (byState));
    // Compares the whole files, headers included.
    EXPECT_TRUE (byName == byState);

    // A name that does not exist, a preset that is no state, and a preset together with --state,
    // which both claim to be the starting point.
    const std::vector<juce::StringArray> refused{
        {path ("stereo.wav"), "--preset", "Nowhere", "-o", path ("x.wav")},
        {path ("stereo.wav"), "--preset", "Broken", "-o", path ("x.wav")},
        {path ("stereo.wav"), "--preset", "My Room", "--state", path ("room.state"), "-o", path ("x.wav")},
    };
    for (const auto& args : refused)
    {
        result = runRender (args);
        // 2, as for other mistakes on the command line; an unreadable file given to --state ends
        // with 1 instead.
        EXPECT_EQ (result.exitCode, 2) << args.joinIntoString (" ") << "\n" << result.output;
        EXPECT_FALSE (file ("x.wav").exists());
    }
    ::unsetenv ("XDG_DATA_HOME");
}
