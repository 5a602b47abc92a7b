// Runs the built vorlo-render as a user does and checks its files, its errors
// and, through the state it saves, that its options reach the processor.

#include "FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

RunResult runRender (const juce::StringArray& args)
{
    juce::StringArray command{VORLO_RENDER_EXE};
    command.addArray (args);

    juce::ChildProcess process;
    RunResult result;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (300000))
        result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                 double sampleRate, int bits, int quality = 0)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), sampleRate,
                                static_cast<unsigned int> (audio.getNumChannels()), bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               int bits = 24)
{
    juce::WavAudioFormat wav;
    writeAudio (wav, file, audio, sampleRate, bits);
}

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

struct ReadAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> samples;
};

ReadAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ReadAudio result;
    result.reader.reset (formats.createReaderFor (file));
    if (result.reader != nullptr)
    {
        result.samples.setSize (static_cast<int> (result.reader->numChannels),
                                static_cast<int> (result.reader->lengthInSamples));
        result.reader->read (&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
    }
    return result;
}

std::unique_ptr<juce::XmlElement> readState (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
}

double paramValue (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    ADD_FAILURE() << "no PARAM " << id << " in the saved state";
    return std::nan ("");
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        monoInput = file ("mono.wav");
        stereoInput = file ("stereo.wav");
        impulseResponse = file ("room.wav");
        writeWav (monoInput, makeTone (1, 11025, 44100.0), 44100.0);
        writeWav (stereoInput, makeTone (2, 12000, 48000.0), 48000.0);
        writeWav (impulseResponse, makeTone (2, 4800, 48000.0), 48000.0);
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vorlo-render-test", "", false);
    juce::File monoInput, stereoInput, impulseResponse;
};

TEST_F (RenderTool, RefusesBadRequestsWithOneLineAndLeavesNoFileBehind)
{
    file ("junk.wav").replaceWithText ("this is not audio");
    file ("junk.state").replaceWithText ("<VorloState/>");
    writeWav (file ("quad.wav"), makeTone (4, 1000, 48000.0), 48000.0);
    writeWav (file ("long.wav"), makeTone (1, 8000 * 61, 8000.0), 8000.0, 8);
    file ("empty.wav").create();

    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{path ("missing.wav"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("junk.wav"), "-o", path ("out.wav")}, 1, "cannot read input"},
        {{path ("quad.wav"), "-o", path ("out.wav")}, 1, "has 4 channels"},
        {{path ("mono.wav"), "--set", "nope=1", "-o", path ("out.wav")}, 1, "unknown parameter id \"nope\""},
        {{path ("mono.wav"), "--set", "wet=1.5", "-o", path ("out.wav")}, 1, "outside its range"},
        {{path ("mono.wav"), "--set", "predelay=-1", "-o", path ("out.wav")}, 1, "outside its range"},
        {{path ("mono.wav"), "--set", "wet=lots", "-o", path ("out.wav")}, 1, "not a number"},
        {{path ("mono.wav"), "--set", "wet", "-o", path ("out.wav")}, 2, "ID=VALUE"},
        {{path ("mono.wav"), "--program", "NOT A ROOM", "-o", path ("out.wav")}, 1, "unknown program"},
        {{path ("mono.wav"), "--program", "11", "-o", path ("out.wav")}, 1, "unknown program 11"},
        {{path ("mono.wav"), "--ir", path ("junk.wav"), "-o", path ("out.wav")},
         1,
         "as an impulse response: not an audio file the reader knows"},
        {{path ("mono.wav"), "--ir", path ("quad.wav"), "-o", path ("out.wav")},
         1,
         "4 channels: a response has 1 or 2"},
        {{path ("mono.wav"), "--ir", path ("empty.wav"), "-o", path ("out.wav")}, 1, "the file is empty"},
        {{path ("mono.wav"), "--ir", path ("long.wav"), "-o", path ("out.wav")}, 1, "longer than 60 s"},
        {{path ("mono.wav"), "--ir", folder.getFullPathName(), "-o", path ("out.wav")}, 1, "is a folder"},
        {{path ("mono.wav"), "--ir", path ("none.wav"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("empty.wav"), "-o", path ("out.wav")}, 1, "cannot read input"},
        {{path ("mono.wav"), path ("stereo.wav"), "-o", path ("out.wav")}, 1, "must name an existing folder"},
        {{path ("mono.wav"), path ("stereo.wav"), "--save-state", path ("out.state"), "-o",
          folder.getFullPathName()},
         1,
         "--save-state takes one input"},
        {{path ("mono.wav"), "--state", path ("junk.wav"), "-o", path ("out.wav")},
         1,
         "not a saved Vorlo state"},
        {{path ("mono.wav"), "--state", path ("junk.state"), "-o", path ("out.wav")},
         1,
         "not a saved Vorlo state"},
        {{path ("mono.wav"), "--state", path ("none.state"), "-o", path ("out.wav")}, 1, "does not exist"},
        {{path ("mono.wav"), "--bits", "32f", "-o", path ("out.flac")}, 1, "needs a .wav output"},
        {{path ("mono.wav"), "-o", path ("out.mp3")}, 1, "must end in"},
        {{path ("mono.wav"), "-o", path ("no-such-folder/out.wav")}, 1, "does not exist"},
        {{path ("mono.wav"), "--bits", "20", "-o", path ("out.wav")}, 2, "--bits must be"},
        {{path ("mono.wav"), "--block", "0", "-o", path ("out.wav")}, 2, "--block must be"},
        {{path ("mono.wav"), "--tail", "-2", "-o", path ("out.wav")}, 2, "--tail must be"},
        {{path ("mono.wav"), "--frobnicate", "-o", path ("out.wav")}, 2, "unknown option"},
        {{path ("mono.wav")}, 2, "no output file"},
    };

    const auto fixtures = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runRender (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_TRUE (result.output.trim().startsWith ("vorlo-render: ")) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "more than one line: " << result.output;

        // No output and no temporary left in the folder.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(),
                   fixtures.size());
    }
}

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
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains ("same file")) << result.output;
    }
    EXPECT_EQ (monoInput.loadFileAsString(), before);
    EXPECT_FALSE (file ("out.wav").exists());
}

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
        double tailSeconds;
    } cases[] = {
        {monoInput, {"--tail", "0.5"}, 1, 44100.0, 11025, 24, false, 0.5},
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
        EXPECT_EQ (rendered.reader->lengthInSamples, c.inputSamples + std::llround (c.tailSeconds * c.rate));
        EXPECT_GT (rendered.samples.getMagnitude (0, rendered.samples.getNumSamples()), 0.01f);
    }
}

TEST_F (RenderTool, RendersTheBuiltInDemoWithoutInput)
{
    const auto result = runRender ({"--tail", "1", "-o", path ("demo.flac")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readAudio (file ("demo.flac"));
    ASSERT_NE (rendered.reader, nullptr);
    EXPECT_EQ (rendered.reader->numChannels, 2u);
    EXPECT_GT (rendered.reader->lengthInSamples, rendered.reader->sampleRate * 2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (rendered.samples.getRMSLevel (channel, 0, rendered.samples.getNumSamples()), 0.001f);
}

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
        const auto result = runRender ({path ("mono.wav"), "--program", p.program, "--set", "wet=0.2",
                                        "--set", "haas=on", "--set", "decay=20", "--tail", "0",
                                        "--save-state", path ("out.state"), "-o", path ("out.wav")});
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto state = readState (file ("out.state"));
        ASSERT_NE (state, nullptr);
        const auto& preset = kPresets[static_cast<size_t> (p.index)];
        EXPECT_EQ (state->getIntAttribute ("currentPreset", -1), p.index);
        EXPECT_EQ (state->getIntAttribute ("currentIRIndex", -2), p.index);
        EXPECT_NEAR (paramValue (*state, "wet"), 0.2, 1.0e-6); // --set wins over the program
        EXPECT_NEAR (paramValue (*state, "haas"), 1.0, 1.0e-6);
        EXPECT_NEAR (paramValue (*state, "decay"), 20.0, 1.0e-4);
        EXPECT_NEAR (paramValue (*state, "predelay"), preset.predelay, 1.0e-4); // the rest is the program's
        EXPECT_NEAR (paramValue (*state, "hf"), preset.hf, 1.0e-2);
    }
}

TEST_F (RenderTool, CustomResponseAndSavedStateReachTheProcessor)
{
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
    EXPECT_EQ (second->getStringAttribute ("base64:customIR"), first->getStringAttribute ("base64:customIR"));
    EXPECT_NEAR (paramValue (*second, "wet"), 0.1, 1.0e-6);
    for (const auto* id : {"lf", "predelay", "stretch", "decay", "tail"})
        EXPECT_NEAR (paramValue (*second, id), paramValue (*first, id), 1.0e-4) << id;
}

// With a fully wet, effect-free setting the output is the input convolved with
// the response. A response that starts with 100 ms of silence must delay a click
// at the very first sample: if the render started before the response was in
// force, the click would come straight through.
TEST_F (RenderTool, ResponseIsInForceFromTheFirstSample)
{
    constexpr double rate = 48000.0;
    constexpr int onset = 4800;

    juce::AudioBuffer<float> click (1, static_cast<int> (rate / 2));
    click.clear();
    click.setSample (0, 0, 0.5f);
    writeWav (file ("click.wav"), click, rate, 32);

    juce::AudioBuffer<float> response (1, onset + 2400);
    response.clear();
    for (int i = 0; i < 2400; ++i)
        response.setSample (0, onset + i, std::exp (-i / 300.0f) * (i % 2 == 0 ? 1.0f : -0.6f));
    writeWav (file ("late.wav"), response, rate, 32);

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
    EXPECT_LT (rendered.samples.getMagnitude (0, 0, onset - 100), 1.0e-3f)
        << "the click came through unconvolved";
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
        juce::AudioFormat& format;
        const char* extension;
        int bits, quality;
    } formats[] = {
        {wav, ".wav", 24, 0}, {aiff, ".aiff", 24, 0}, {flac, ".flac", 24, 0}, {ogg, ".ogg", 16, 5}};

    for (const auto& f : formats)
    {
        for (const int channels : {1, 2})
        {
            const auto input = file ("dry-" + juce::String (channels) + f.extension);
            writeAudio (f.format, input, makeTone (channels, 9000, 44100.0), 44100.0, f.bits, f.quality);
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
                if (juce::String (wet) != "0")
                    args.addArray ({"--set", "gain=0"});
                const auto result = runRender (args);
                ASSERT_EQ (result.exitCode, 0) << result.output;

                const auto rendered = readAudio (file ("dry-out.wav"));
                ASSERT_NE (rendered.reader, nullptr);
                ASSERT_EQ (rendered.samples.getNumChannels(), channels);
                ASSERT_EQ (rendered.samples.getNumSamples(), length);
                const auto scale = juce::String (wet) == "0" ? 1.0f : 0.5f;
                for (int channel = 0; channel < channels; ++channel)
                {
                    int mismatches = 0;
                    for (int i = 0; i < length; ++i)
                        mismatches += rendered.samples.getSample (channel, i) !=
                                      scale * decoded.samples.getSample (channel, i);
                    EXPECT_EQ (mismatches, 0) << "channel " << channel;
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
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (channel, i, 0.97f * std::sin (0.013f * static_cast<float> (i * (channel + 1))));

    const auto integers = [] (const juce::File& f)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (f.createInputStream().release(), true));
        std::vector<int> left (static_cast<size_t> (reader->lengthInSamples)), right (left.size());
        int* channels[] = {left.data(), right.data()};
        reader->read (channels, 2, 0, static_cast<int> (left.size()), false);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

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
// input or as response, the audio it really holds.
TEST_F (RenderTool, FilesCutShortRenderWhatTheyHold)
{
    juce::MemoryBlock whole;
    ASSERT_TRUE (stereoInput.loadFileAsData (whole));
    constexpr int framesKept = 5000; // of 12000, 24-bit stereo
    const auto* bytes = static_cast<const char*> (whole.getData());
    const char tag[] = "data";
    const auto headerBytes = std::search (bytes, bytes + 200, tag, tag + 4) - bytes + 8;
    ASSERT_LT (headerBytes, 200);
    const auto cut = file ("cut.wav");
    ASSERT_TRUE (
        cut.replaceWithData (whole.getData(), static_cast<size_t> (headerBytes + framesKept * 6 + 3)));

    const auto result = runRender ({cut.getFullPathName(), "--ir", cut.getFullPathName(), "--tail", "0.1",
                                    "--save-state", path ("cut.state"), "-o", path ("out.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_NE (rendered.reader, nullptr);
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
        const auto tail = (length - 11025) / 44100.0;

        EXPECT_GT (tail, c.minimumTail);
        EXPECT_LT (tail, 60.0);
        const auto quietStart = length - 22050;
        EXPECT_LT (audio.getMagnitude (0, quietStart, 22050), threshold) << "the last half second rings";
        EXPECT_GE (std::abs (audio.getSample (0, quietStart - 1)), threshold)
            << "the render went on past half a second of silence";
    }

    // Fed by full shimmer, the demo's tail never dies away.
    auto result = runRender ({"--tail", "0", "-o", path ("demo.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto demoLength = readAudio (file ("demo.wav")).reader->lengthInSamples;
    result = runRender ({"--program", "EVERLASTING", "--set", "shimmer=1", "-o", path ("demo.wav")});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto capped = readAudio (file ("demo.wav"));
    EXPECT_EQ (capped.reader->lengthInSamples, demoLength + 60 * 48000);
}

// Several inputs render into a folder under their own names. A bad file costs
// only itself: its reason gets its own line, the others render, and the exit
// status says not everything did.
TEST_F (RenderTool, BatchRendersEachFileAndReportsEachFailure)
{
    const auto outFolder = file ("out");
    ASSERT_TRUE (outFolder.createDirectory());
    file ("junk.wav").replaceWithText ("this is not audio");
    writeWav (file ("quad.wav"), makeTone (4, 1000, 48000.0), 48000.0);
    juce::OggVorbisAudioFormat ogg;
    writeAudio (ogg, file ("voice.ogg"), makeTone (2, 8000, 44100.0), 44100.0, 16, 5);

    auto result = runRender ({path ("mono.wav"), path ("junk.wav"), path ("stereo.wav"),
                              path ("missing.flac"), path ("quad.wav"), path ("voice.ogg"), "--tail", "0.2",
                              "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 1);

    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 3) << result.output;
    EXPECT_TRUE (lines[0].contains ("junk.wav") && lines[0].contains ("not an audio file")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("missing.flac") && lines[1].contains ("does not exist")) << lines[1];
    EXPECT_TRUE (lines[2].contains ("quad.wav") && lines[2].contains ("4 channels")) << lines[2];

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
    EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

    result = runRender (
        {path ("mono.wav"), path ("stereo.wav"), "--tail", "0", "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 0) << result.output;

    // Two inputs of one name from different folders: the second would overwrite the first.
    ASSERT_TRUE (file ("other").createDirectory());
    ASSERT_TRUE (stereoInput.copyFileTo (file ("other/mono.wav")));
    result = runRender (
        {path ("mono.wav"), path ("other/mono.wav"), "--tail", "0", "-o", outFolder.getFullPathName()});
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("would overwrite")) << result.output;
    EXPECT_EQ (readAudio (outFolder.getChildFile ("mono.wav")).reader->numChannels, 1u);
}

TEST_F (RenderTool, ListsProgramsAndParameters)
{
    auto result = runRender ({"--list-programs"});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto programs = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (programs.size(), kNumPresets);
    for (int i = 0; i < kNumPresets; ++i)
        EXPECT_EQ (programs[i].trim(), juce::String (i) + "  " + kPresets[static_cast<size_t> (i)].name);

    result = runRender ({"--list-parameters"});
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto parameters = juce::StringArray::fromLines (result.output.trim());
    EXPECT_EQ (parameters.size(), 18); // a heading and the 17 parameters
    // Each line read with its columns collapsed to single spaces.
    const char* expected[] = {"wet 0 to 1 0.5 Dry/Wet", "predelay 0 to 120 ms 0 Pre-Delay",
                              "hf 1000 to 20000 Hz 20000 HF Damp", "decay 0.5 to 30 s 8 Tail Decay",
                              "normalize off|on on Normalize"};
    for (const auto* line : expected)
    {
        int matches = 0;
        for (const auto& candidate : parameters)
        {
            juce::StringArray tokens;
            tokens.addTokens (candidate, " ", "");
            tokens.removeEmptyStrings();
            matches += tokens.joinIntoString (" ") == line;
        }
        EXPECT_EQ (matches, 1) << line << "\n" << result.output;
    }
}
} // namespace
