// vorlo-render: renders an audio file through a VorloProcessor offline, driving
// it the way a host does (bus layout, prepareToPlay, processBlock in blocks,
// releaseResources), so what it writes is what a user hears in a DAW.

#include "DemoSignal.h"
#include "RenderOptions.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "ir/ResponseFile.h"
#include "state/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
enum ExitCode
{
    exitOk = 0,
    exitRenderFailed = 1,
    exitBadCommandLine = 2
};

// The framework's writers take integer samples from floats by scaling to 32 bits
// and truncating, so a 16-bit sample read as a float comes back one step lower
// once in a while. Rounding at the output's own depth gives back every sample an
// integer input held, so a render at wet 0 is the input, bit for bit.
class ExactSampleWriter
{
public:
    ExactSampleWriter (juce::AudioFormatWriter& w, int numChannels, int maxSamples)
        : writer (w),
          scratch (static_cast<size_t> (numChannels), std::vector<int> (static_cast<size_t> (maxSamples)))
    {
        for (auto& channel : scratch)
            pointers.push_back (channel.data());
        pointers.push_back (nullptr);
    }

    bool write (const juce::AudioBuffer<float>& block, int start, int numSamples)
    {
        const auto bits = writer.getBitsPerSample();
        if (writer.isFloatingPoint() || bits < 8 || bits > 24)
            return writer.writeFromAudioSampleBuffer (block, start, numSamples);

        const auto fullScale = static_cast<double> (1 << (bits - 1));
        for (size_t channel = 0; channel < scratch.size(); ++channel)
        {
            const auto* in = block.getReadPointer (static_cast<int> (channel), start);
            for (int i = 0; i < numSamples; ++i)
            {
                const auto level = std::clamp (std::round (static_cast<double> (in[i]) * fullScale),
                                               -fullScale, fullScale - 1.0);
                // Left-justified in 32 bits, as the framework's writers take them.
                scratch[channel][static_cast<size_t> (i)] = static_cast<int> (level) * (1 << (32 - bits));
            }
        }
        return writer.write (const_cast<const int**> (pointers.data()), numSamples);
    }

private:
    juce::AudioFormatWriter& writer;
    std::vector<std::vector<int>> scratch;
    std::vector<int*> pointers;
};

juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;

    // Hard links and differently spelt paths to one file.
    struct stat statA
    {
    }, statB{};
    return stat (a.getFullPathName().toRawUTF8(), &statA) == 0 &&
           stat (b.getFullPathName().toRawUTF8(), &statB) == 0 && statA.st_dev == statB.st_dev &&
           statA.st_ino == statB.st_ino;
}

// Where the audio comes from: an input file, or the built-in demo.
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;

    bool read (juce::AudioBuffer<float>& destination, juce::int64 position, int numSamples) const
    {
        if (reader != nullptr)
            return reader->read (destination.getArrayOfWritePointers(), numChannels, position, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            destination.copyFrom (channel, 0, demo, channel, static_cast<int> (position), numSamples);
        return true;
    }
};

juce::Result openSource (const juce::File& input, juce::AudioFormatManager& formats, Source& source)
{
    if (input == juce::File())
    {
        source.demo = makeDemoSignal();
        source.numChannels = source.demo.getNumChannels();
        source.sampleRate = demoSampleRate;
        source.length = source.demo.getNumSamples();
        return juce::Result::ok();
    }

    auto opened = ResponseFile::open (input, formats);
    if (opened.result.failed())
        return juce::Result::fail ("cannot read input " + quoted (input) + ": " +
                                   opened.result.getErrorMessage());

    source.reader = std::move (opened.reader);
    source.numChannels = static_cast<int> (source.reader->numChannels);
    source.sampleRate = source.reader->sampleRate;
    // A file cut short renders what it holds rather than the silence its header promises.
    source.length = opened.framesHeld;

    if (source.numChannels != 1 && source.numChannels != 2)
        return juce::Result::fail ("input " + quoted (input) + " has " + juce::String (source.numChannels) +
                                   " channels; Vorlo renders mono or stereo");
    if (!(source.sampleRate > 0.0))
        return juce::Result::fail ("input " + quoted (input) + " has no valid sample rate");
    if (source.length == 0)
        return juce::Result::fail ("input " + quoted (input) + " holds no audio");

    return juce::Result::ok();
}

juce::Result checkOutputPaths (const RenderOptions& options, const juce::File& input,
                               const juce::File& output)
{
    const struct
    {
        const juce::File& file;
        const char* what;
    } written[] = {{output, "output"}, {options.stateOut, "--save-state file"}},
      read[] = {
          {input, "input"}, {options.impulseResponse, "impulse response"}, {options.stateIn, "state file"}};

    for (const auto& out : written)
    {
        if (out.file == juce::File())
            continue;

        for (const auto& in : read)
            if (isSameFile (out.file, in.file))
                return juce::Result::fail (juce::String (out.what) + " " + quoted (out.file) +
                                           " is the same file as the " + in.what +
                                           "; refusing to overwrite it");

        if (out.file.isDirectory())
            return juce::Result::fail (juce::String (out.what) + " " + quoted (out.file) + " is a folder");
        if (!out.file.getParentDirectory().isDirectory())
            return juce::Result::fail ("the folder of the " + juce::String (out.what) + " " +
                                       quoted (out.file) + " does not exist");
    }

    if (isSameFile (output, options.stateOut) || output == options.stateOut)
        return juce::Result::fail ("the output and the --save-state file are the same file");

    return juce::Result::ok();
}

juce::AudioFormat* findOutputFormat (const juce::File& output, juce::AudioFormatManager& formats)
{
    const auto extension = output.getFileExtension().toLowerCase();
    if (extension != ".wav" && extension != ".aif" && extension != ".aiff" && extension != ".flac")
        return nullptr;
    return formats.findFormatForFileExtension (extension);
}

juce::RangedAudioParameter* findParameter (VorloProcessor& processor, const juce::String& id)
{
    for (const auto* known : VorloParams::hostOrder)
        if (id == known)
            return processor.apvts.getParameter (id);
    return nullptr;
}

juce::String knownParameterIds()
{
    juce::StringArray ids;
    for (const auto* id : VorloParams::hostOrder)
        ids.add (id);
    return ids.joinIntoString (", ");
}

std::optional<float> parseParameterValue (const juce::RangedAudioParameter& parameter,
                                          const juce::String& text)
{
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "on" || lower == "true")
            return 1.0f;
        if (lower == "off" || lower == "false")
            return 0.0f;
    }

    if (const auto number = parseNumber (text))
        return static_cast<float> (*number);
    return std::nullopt;
}

// Parameter settings checked against the processor's own ranges before anything
// is rendered, so a typo never costs a long render.
struct Setting
{
    juce::String id;
    float value;
};

juce::Result resolveSettings (const RenderOptions& options, VorloProcessor& processor,
                              std::vector<Setting>& settings)
{
    for (const auto& [id, text] : options.settings)
    {
        auto* parameter = findParameter (processor, id);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter id \"" + id +
                                       "\" (known ids: " + knownParameterIds() + ")");

        const auto value = parseParameterValue (*parameter, text);
        const auto& range = parameter->getNormalisableRange();
        if (!value)
            return juce::Result::fail ("value \"" + text + "\" for " + id + " is not a number");
        if (*value < range.start || *value > range.end)
            return juce::Result::fail ("value " + text + " for " + id + " is outside its range " +
                                       juce::String (range.start) + " to " + juce::String (range.end));

        settings.push_back ({id, *value});
    }
    return juce::Result::ok();
}

juce::Result resolveProgram (const juce::String& text, VorloProcessor& processor, int& program)
{
    const int count = processor.getNumPrograms();

    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
    {
        program = text.length() <= 3 ? text.getIntValue() : count;
        if (program < count)
            return juce::Result::ok();
        return juce::Result::fail ("unknown program " + text + " (programs are numbered 0 to " +
                                   juce::String (count - 1) + ")");
    }

    // Names match regardless of case, with spaces or underscores ("concert_hall").
    const auto wanted = text.replaceCharacter ('_', ' ').trim();
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        const auto name = processor.getProgramName (i);
        if (name.equalsIgnoreCase (wanted))
        {
            program = i;
            return juce::Result::ok();
        }
        names.add ("\"" + name + "\"");
    }
    return juce::Result::fail ("unknown program \"" + text + "\" (programs: " + names.joinIntoString (", ") +
                               ")");
}

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    if (!file.existsAsFile())
        return juce::Result::fail ("state file " + quoted (file) + " does not exist");
    if (!file.loadFileAsData (state))
        return juce::Result::fail ("cannot read state file " + quoted (file));

    // The processor quietly ignores a state it cannot use, as it must inside a
    // host; on the command line that would silently render the wrong sound.
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml == nullptr || !xml->hasTagName ("VorloState"))
        return juce::Result::fail ("state file " + quoted (file) + " is not a saved Vorlo state");
    return juce::Result::ok();
}

// One bar for the whole run, however many files it renders. Each file counts
// as an equal share; within a file the bar follows the expected length (the
// input plus the forced tail, or plus the plug-in's reported tail while the
// real end is still unknown).
class ProgressBar
{
public:
    explicit ProgressBar (int numFiles) : files (numFiles), enabled (isatty (fileno (stderr)) != 0) {}

    void update (int fileIndex, juce::int64 done, juce::int64 expected)
    {
        if (!enabled || files <= 0)
            return;

        const auto withinFile = expected > 0 ? std::min (0.99, static_cast<double> (done) / expected) : 0.0;
        const int percent = static_cast<int> (100.0 * (fileIndex + withinFile) / files);
        if (percent == lastPercent)
            return;
        lastPercent = percent;

        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\rRendering [%s%s] %3d%%",
                      std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    // Clears the bar's line so a message can take it; the next update redraws it.
    void clear()
    {
        if (enabled && lastPercent >= 0)
        {
            std::fprintf (stderr, "\r%60s\r", "");
            std::fflush (stderr);
            lastPercent = -1;
        }
    }

private:
    int files;
    bool enabled;
    int lastPercent = -1;
};

void printError (const juce::String& message)
{
    std::cerr << "vorlo-render: " << message << std::endl;
}

int fail (const juce::String& message, int code = exitRenderFailed)
{
    printError (message);
    return code;
}

// Everything a run applies to each file, checked once before the first render.
struct RunSetup
{
    std::vector<Setting> settings;
    std::optional<int> program;
    juce::MemoryBlock savedState;
    std::optional<ResponseFile::Response> impulseResponse;
};

juce::Result prepareRun (const RenderOptions& options, RunSetup& setup)
{
    VorloProcessor probe;

    if (auto result = resolveSettings (options, probe, setup.settings); result.failed())
        return result;

    if (options.program)
    {
        int index = 0;
        if (auto result = resolveProgram (*options.program, probe, index); result.failed())
            return result;
        setup.program = index;
    }

    if (options.stateIn != juce::File())
        if (auto result = readStateFile (options.stateIn, setup.savedState); result.failed())
            return result;

    if (options.impulseResponse != juce::File())
    {
        setup.impulseResponse = ResponseFile::read (options.impulseResponse);
        if (setup.impulseResponse->result.failed())
            return juce::Result::fail (
                "cannot use " + quoted (options.impulseResponse) +
                " as an impulse response: " + setup.impulseResponse->result.getErrorMessage());
    }
    return juce::Result::ok();
}

// A render ends once the output has stayed below this level for a while after
// the input: quieter than a 16-bit file's last bit.
constexpr float silenceLevel = 1.5849e-5f; // -96 dBFS
constexpr double silenceSeconds = 0.5;
constexpr double maxTailSeconds = 60.0;

juce::Result renderFile (const RenderOptions& options, const RunSetup& setup, const juce::File& input,
                         const juce::File& output, ProgressBar& progress, int fileIndex)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    Source source;
    if (auto result = openSource (input, formats, source); result.failed())
        return result;

    if (auto result = checkOutputPaths (options, input, output); result.failed())
        return result;

    auto* outputFormat = findOutputFormat (output, formats);
    if (outputFormat == nullptr)
        return juce::Result::fail ("cannot write " + quoted (output) +
                                   ": the output name must end in .wav, .aif, .aiff or .flac");
    if (options.bits == 32 && !(outputFormat->getFormatName().containsIgnoreCase ("wav")))
        return juce::Result::fail ("--bits 32f needs a .wav output; " + outputFormat->getFormatName() +
                                   " stores 16 or 24 bits");

    VorloProcessor processor;

    // The host's side of the conversation, in the order a host has it: layout,
    // restored state, program, the user's own changes, then preparation.
    const auto channelSet =
        source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor refused the " + channelSet.getDescription() + " layout");
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.blockSize);
    processor.setNonRealtime (true);

    const auto& savedState = setup.savedState;
    if (savedState.getSize() > 0)
        processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    // Without a program or a state the render uses the default program, so the
    // --set values below apply on top of it rather than being replaced by it.
    if (setup.program || savedState.getSize() == 0)
        processor.setCurrentProgram (setup.program.value_or (0));

    if (setup.impulseResponse)
        processor.installCustomIR (setup.impulseResponse->buffer, setup.impulseResponse->sampleRate,
                                   options.impulseResponse.getFileNameWithoutExtension().toUpperCase());

    for (const auto& setting : setup.settings)
        if (auto* parameter = processor.apvts.getParameter (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));

    // Write to a hidden file next to the output and move it into place only when
    // everything succeeded, so a failed or interrupted render never leaves a
    // partial file under the output's name.
    juce::TemporaryFile audioTemp (output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* audioStream = nullptr;
    {
        auto stream = audioTemp.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            return juce::Result::fail ("cannot write to the folder of " + quoted (output));

        writer.reset (outputFormat->createWriterFor (stream.get(), source.sampleRate,
                                                     static_cast<unsigned int> (source.numChannels),
                                                     options.bits, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + outputFormat->getFormatName() + " at " +
                                       juce::String (source.sampleRate) + " Hz with " +
                                       juce::String (options.bits) + " bits");
        audioStream = stream.release();
    }

    // Preparation rebuilds the response for this rate and installs it in the
    // engine before returning, so the first rendered sample already uses it.
    processor.prepareToPlay (source.sampleRate, options.blockSize);

    juce::AudioBuffer<float> buffer (source.numChannels, options.blockSize);

    // A host delays the other tracks by the reported latency; here the first
    // latency samples are dropped and as many rendered at the end instead.
    const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
    const auto samplesFor = [&source] (double seconds)
    { return static_cast<juce::int64> (std::llround (seconds * source.sampleRate)); };
    const auto forcedTail = options.tailSeconds.has_value();
    const auto maxOutputLength = source.length + samplesFor (options.tailSeconds.value_or (maxTailSeconds));
    const auto expectedLength =
        forcedTail ? maxOutputLength : source.length + samplesFor (processor.getTailLengthSeconds());
    const auto silenceNeeded = samplesFor (silenceSeconds);

    juce::MidiBuffer midi;
    ExactSampleWriter exactWriter (*writer, source.numChannels, options.blockSize);
    juce::int64 written = 0; // output samples so far
    juce::int64 quietRun = 0;

    for (juce::int64 position = 0; written < maxOutputLength; position += options.blockSize)
    {
        const auto numSamples = options.blockSize;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), source.numChannels, numSamples);

        // The input goes into the block itself: a block cleared first and filled
        // through another buffer keeps its "clear" flag, and the processor's dry
        // copy then copies silence.
        const auto fromInput =
            static_cast<int> (std::clamp<juce::int64> (source.length - position, 0, numSamples));
        if (fromInput > 0 && !source.read (block, position, fromInput))
            return juce::Result::fail ("reading input " + quoted (input) + " failed part way through");
        if (fromInput < numSamples)
            block.clear (fromInput, numSamples - fromInput);

        midi.clear();
        processor.processBlock (block, midi);

        const auto skip = static_cast<int> (std::clamp<juce::int64> (latency - position, 0, numSamples));
        auto end = static_cast<int> (std::min<juce::int64> (numSamples, skip + maxOutputLength - written));

        // After the input, the render stops at the end of the first half
        // second that stays below the silence level.
        if (!forcedTail)
        {
            for (int i = skip; i < end; ++i)
            {
                if (written + (i - skip) < source.length)
                    continue;
                float peak = 0.0f;
                for (int channel = 0; channel < source.numChannels; ++channel)
                    peak = std::max (peak, std::abs (block.getSample (channel, i)));
                quietRun = peak < silenceLevel ? quietRun + 1 : 0;
                if (quietRun == silenceNeeded)
                {
                    end = i + 1;
                    break;
                }
            }
        }

        if (skip < end && !exactWriter.write (block, skip, end - skip))
            return juce::Result::fail ("writing " + quoted (output) + " failed (is the disk full?)");
        written += std::max (0, end - skip);
        if (quietRun == silenceNeeded)
            break;

        progress.update (fileIndex, written, expectedLength);
    }

    processor.releaseResources();

    writer->flush();
    const bool audioWritten = audioStream->getStatus().wasOk();
    writer.reset();
    if (!audioWritten)
        return juce::Result::fail ("writing " + quoted (output) + " failed (is the disk full?)");

    std::optional<juce::TemporaryFile> stateTemp;
    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        stateTemp.emplace (options.stateOut, juce::TemporaryFile::useHiddenFile);
        if (!stateTemp->getFile().replaceWithData (state.getData(), state.getSize()))
            return juce::Result::fail ("cannot write state file " + quoted (options.stateOut));
    }

    if (!audioTemp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the rendered audio into place at " + quoted (output));
    if (stateTemp && !stateTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot move the state into place at " + quoted (options.stateOut));

    return juce::Result::ok();
}

// Where an input lands in an output folder: under its own name, as WAV when the
// renderer cannot write its format.
juce::File outputInFolder (const juce::File& folder, const juce::File& input)
{
    if (input == juce::File())
        return folder.getChildFile ("demo.wav");

    const auto extension = input.getFileExtension().toLowerCase();
    const auto writable =
        extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
    return folder.getChildFile (writable ? input.getFileName()
                                         : input.getFileNameWithoutExtension() + ".wav");
}

int render (const RenderOptions& options)
{
    const auto intoFolder = options.inputs.size() > 1 || options.output.isDirectory();
    if (options.inputs.size() > 1 && !options.output.isDirectory())
        return fail ("with several inputs, -o must name an existing folder, not " + quoted (options.output));
    if (options.stateOut != juce::File() && options.inputs.size() > 1)
        return fail ("--save-state takes one input; it would be overwritten by each file");

    RunSetup setup;
    if (auto result = prepareRun (options, setup); result.failed())
        return fail (result.getErrorMessage());

    auto inputs = options.inputs;
    if (inputs.isEmpty())
        inputs.add (juce::File()); // the demo

    ProgressBar progress (inputs.size());
    int failures = 0;
    juce::Array<juce::File> written;
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);
        const auto output = intoFolder ? outputInFolder (options.output, input) : options.output;

        // Two inputs of one name from different folders would land on one file.
        const auto result = written.contains (output)
                                ? juce::Result::fail ("input " + quoted (input) + " would overwrite " +
                                                      quoted (output) + ", rendered from another input")
                                : renderFile (options, setup, input, output, progress, i);
        written.add (output);
        if (result.failed())
        {
            progress.clear();
            printError (result.getErrorMessage());
            ++failures;
        }
    }
    progress.clear();

    return failures == 0 ? exitOk : exitRenderFailed;
}

// Units of the plain values --set takes; the parameters themselves carry none.
const char* unitOf (const juce::String& id)
{
    const std::pair<const char*, const char*> units[] = {
        {VorloParams::predelay, "ms"}, {VorloParams::stretch, "x"}, {VorloParams::lf, "Hz"},
        {VorloParams::hf, "Hz"},       {VorloParams::gain, "x"},    {VorloParams::decay, "s"}};
    for (const auto& [unitId, unit] : units)
        if (id == unitId)
            return unit;
    return "";
}

// The user's presets are saved states under a name: `--preset NAME` stands
// for `--state` with that preset's file, once the file is known to be a whole
// preset, and `--list-presets` lists them.
juce::Result takePresetOptions (juce::StringArray& args, bool& listPresets)
{
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--list-presets")
        {
            listPresets = true;
            args.remove (i--);
            continue;
        }
        const auto inlineName = args[i].startsWith ("--preset=");
        if (args[i] != "--preset" && !inlineName)
            continue;
        if (!inlineName && i + 1 >= args.size())
            return juce::Result::fail ("option --preset needs a value");
        for (const auto& other : args)
            if (other == "--state" || other.startsWith ("--state="))
                return juce::Result::fail ("--preset and --state both give the starting state; use one");

        const auto name = inlineName ? args[i].fromFirstOccurrenceOf ("=", false, false) : args[i + 1];
        const auto folder = UserPresets::defaultFolder();
        const auto file = UserPresets::fileFor (folder, name);
        juce::MemoryBlock document;
        if (UserPresets::checkName (name).failed() || !file.existsAsFile())
            return juce::Result::fail ("no preset \"" + name + "\" in " + folder.getFullPathName() +
                                       " (see --list-presets)");
        if (!file.loadFileAsData (document))
            return juce::Result::fail ("cannot read preset " + quoted (file));
        if (auto checked = UserPresets::check (document); checked.failed())
            return juce::Result::fail ("preset \"" + name + "\": " + checked.getErrorMessage());

        args.set (i, "--state=" + file.getFullPathName());
        if (!inlineName)
            args.remove (i + 1);
    }
    return juce::Result::ok();
}

void listPresets()
{
    for (const auto& name : UserPresets::names (UserPresets::defaultFolder()))
        std::cout << name << "\n";
}

void listPrograms()
{
    VorloProcessor processor;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        std::cout << juce::String (i).paddedLeft (' ', 2) << "  " << processor.getProgramName (i) << "\n";
}

void listParameters()
{
    VorloProcessor processor;
    std::cout << "id         range           unit  default  name\n";
    for (const auto* id : VorloParams::hostOrder)
    {
        const auto* parameter = processor.apvts.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        const auto isBool = dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr;
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        const auto span =
            isBool ? juce::String ("off|on") : juce::String (range.start) + " to " + juce::String (range.end);
        const auto shownDefault =
            isBool ? juce::String (defaultValue > 0.5f ? "on" : "off") : juce::String (defaultValue);
        std::cout << juce::String (id).paddedRight (' ', 11) << span.paddedRight (' ', 16)
                  << juce::String (unitOf (id)).paddedRight (' ', 6) << shownDefault.paddedRight (' ', 9)
                  << parameter->getName (64) << "\n";
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    bool presetsListed = false;
    if (auto presets = takePresetOptions (args, presetsListed); presets.failed())
        return fail (presets.getErrorMessage(), exitBadCommandLine);
    if (presetsListed)
    {
        listPresets();
        return exitOk;
    }

    const auto parsed = parseCommandLine (args);
    if (parsed.error.isNotEmpty())
        return fail (parsed.error + " (see --help)", exitBadCommandLine);

    if (parsed.options.showHelp)
    {
        std::cout << usageText()
                  << "  --preset NAME         start from your preset NAME (saved from the plug-in's window)\n"
                     "  --list-presets        print the names of your presets\n";
        return exitOk;
    }

    // The processor's impulse-response machinery runs on timers and asynchronous
    // updates, which need the framework's message system.
    juce::ScopedJuceInitialiser_GUI juceSystem;

    if (parsed.options.listPrograms || parsed.options.listParameters)
    {
        if (parsed.options.listPrograms)
            listPrograms();
        if (parsed.options.listParameters)
            listParameters();
        return exitOk;
    }
    return render (parsed.options);
}
