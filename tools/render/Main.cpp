// vorlo-render: renders an audio file through a VorloProcessor offline, driving
// it the way a host does (bus layout, prepareToPlay, processBlock in blocks,
// releaseResources), so what it writes is what a user hears in a DAW.

#include "DemoSignal.h"
#include "RenderOptions.h"

#include "Parameters.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
enum ExitCode
{
    exitOk = 0,
    exitRenderFailed = 1,
    exitBadCommandLine = 2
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

juce::Result openSource (const RenderOptions& options, juce::AudioFormatManager& formats, Source& source)
{
    if (options.input == juce::File())
    {
        source.demo = makeDemoSignal();
        source.numChannels = source.demo.getNumChannels();
        source.sampleRate = demoSampleRate;
        source.length = source.demo.getNumSamples();
        return juce::Result::ok();
    }

    if (options.input.isDirectory())
        return juce::Result::fail ("input " + quoted (options.input) + " is a folder, not an audio file");
    if (!options.input.existsAsFile())
        return juce::Result::fail ("input " + quoted (options.input) + " does not exist");

    source.reader.reset (formats.createReaderFor (options.input));
    if (source.reader == nullptr)
        return juce::Result::fail ("cannot read input " + quoted (options.input) +
                                   ": not a readable WAV, AIFF, FLAC or Ogg Vorbis file");

    source.numChannels = static_cast<int> (source.reader->numChannels);
    source.sampleRate = source.reader->sampleRate;
    source.length = source.reader->lengthInSamples;

    if (source.numChannels != 1 && source.numChannels != 2)
        return juce::Result::fail ("input " + quoted (options.input) + " has " +
                                   juce::String (source.numChannels) +
                                   " channels; Vorlo renders mono or stereo");
    if (!(source.sampleRate > 0.0) || source.length < 0)
        return juce::Result::fail ("input " + quoted (options.input) + " has no valid sample rate or length");

    return juce::Result::ok();
}

juce::Result checkOutputPaths (const RenderOptions& options)
{
    const struct
    {
        const juce::File& file;
        const char* what;
    } written[] = {{options.output, "output"}, {options.stateOut, "--save-state file"}},
      read[] = {{options.input, "input"},
                {options.impulseResponse, "impulse response"},
                {options.stateIn, "state file"}};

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

    if (isSameFile (options.output, options.stateOut) || options.output == options.stateOut)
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
    juce::RangedAudioParameter* parameter;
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

        settings.push_back ({parameter, *value});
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

class ProgressBar
{
public:
    explicit ProgressBar (juce::int64 totalSamples)
        : total (totalSamples), enabled (isatty (fileno (stderr)) != 0)
    {
    }

    void update (juce::int64 done)
    {
        if (!enabled || total <= 0)
            return;

        const int percent = static_cast<int> (100 * done / total);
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

    void finish()
    {
        if (enabled && lastPercent >= 0)
        {
            std::fprintf (stderr, "\r%60s\r", "");
            std::fflush (stderr);
        }
    }

private:
    juce::int64 total;
    bool enabled;
    int lastPercent = -1;
};

int fail (const juce::String& message, int code = exitRenderFailed)
{
    std::cerr << "vorlo-render: " << message << std::endl;
    return code;
}

int render (const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    Source source;
    if (auto result = openSource (options, formats, source); result.failed())
        return fail (result.getErrorMessage());

    if (auto result = checkOutputPaths (options); result.failed())
        return fail (result.getErrorMessage());

    auto* outputFormat = findOutputFormat (options.output, formats);
    if (outputFormat == nullptr)
        return fail ("cannot write " + quoted (options.output) +
                     ": the output name must end in .wav, .aif, .aiff or .flac");
    if (options.bits == 32 && !(outputFormat->getFormatName().containsIgnoreCase ("wav")))
        return fail ("--bits 32f needs a .wav output; " + outputFormat->getFormatName() +
                     " stores 16 or 24 bits");

    VorloProcessor processor;

    std::vector<Setting> settings;
    if (auto result = resolveSettings (options, processor, settings); result.failed())
        return fail (result.getErrorMessage());

    std::optional<int> program;
    if (options.program)
    {
        int index = 0;
        if (auto result = resolveProgram (*options.program, processor, index); result.failed())
            return fail (result.getErrorMessage());
        program = index;
    }

    juce::MemoryBlock savedState;
    if (options.stateIn != juce::File())
        if (auto result = readStateFile (options.stateIn, savedState); result.failed())
            return fail (result.getErrorMessage());

    if (options.impulseResponse != juce::File() && !options.impulseResponse.existsAsFile())
        return fail ("impulse response " + quoted (options.impulseResponse) + " does not exist");

    // The host's side of the conversation, in the order a host has it: layout,
    // restored state, program, the user's own changes, then preparation.
    const auto channelSet =
        source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!processor.setBusesLayout (layout))
        return fail ("the processor refused the " + channelSet.getDescription() + " layout");
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.blockSize);
    processor.setNonRealtime (true);

    if (savedState.getSize() > 0)
        processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    // Without a program or a state the render uses the default program, so the
    // --set values below apply on top of it rather than being replaced by it.
    if (program || savedState.getSize() == 0)
        processor.setCurrentProgram (program.value_or (0));

    if (options.impulseResponse != juce::File() && !processor.loadCustomIR (options.impulseResponse))
        return fail (
            "cannot use " + quoted (options.impulseResponse) +
            " as an impulse response: it must be a readable audio file with 1 or 2 channels, at most 60 "
            "seconds long");

    for (const auto& setting : settings)
        setting.parameter->setValueNotifyingHost (setting.parameter->convertTo0to1 (setting.value));

    // Write to a hidden file next to the output and move it into place only when
    // everything succeeded, so a failed or interrupted render never leaves a
    // partial file under the output's name.
    juce::TemporaryFile audioTemp (options.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* audioStream = nullptr;
    {
        auto stream = audioTemp.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            return fail ("cannot write to the folder of " + quoted (options.output));

        writer.reset (outputFormat->createWriterFor (stream.get(), source.sampleRate,
                                                     static_cast<unsigned int> (source.numChannels),
                                                     options.bits, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write " + outputFormat->getFormatName() + " at " +
                         juce::String (source.sampleRate) + " Hz with " + juce::String (options.bits) +
                         " bits");
        audioStream = stream.release();
    }

    // Preparation rebuilds the response for this rate and installs it in the
    // engine before returning, so the first rendered sample already uses it.
    processor.prepareToPlay (source.sampleRate, options.blockSize);

    juce::AudioBuffer<float> buffer (source.numChannels, options.blockSize);

    // A host delays the other tracks by the reported latency; here the first
    // latency samples are dropped and as many rendered at the end instead.
    const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
    const auto tailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto outputLength =
        source.length + static_cast<juce::int64> (std::llround (tailSeconds * source.sampleRate));
    const auto totalToProcess = outputLength + latency;

    ProgressBar progress (totalToProcess);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < totalToProcess;)
    {
        const int numSamples =
            static_cast<int> (std::min<juce::int64> (options.blockSize, totalToProcess - position));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), source.numChannels, numSamples);
        block.clear();

        const auto fromInput = std::min<juce::int64> (numSamples, source.length - position);
        if (fromInput > 0)
        {
            juce::AudioBuffer<float> inputPart (buffer.getArrayOfWritePointers(), source.numChannels,
                                                static_cast<int> (fromInput));
            if (!source.read (inputPart, position, static_cast<int> (fromInput)))
            {
                progress.finish();
                return fail ("reading input " + quoted (options.input) + " failed part way through");
            }
        }

        midi.clear();
        processor.processBlock (block, midi);

        const auto skip = static_cast<int> (std::clamp<juce::int64> (latency - position, 0, numSamples));
        if (skip < numSamples && !writer->writeFromAudioSampleBuffer (block, skip, numSamples - skip))
        {
            progress.finish();
            return fail ("writing " + quoted (options.output) + " failed (is the disk full?)");
        }

        position += numSamples;
        progress.update (position);
    }

    progress.finish();
    processor.releaseResources();

    writer->flush();
    const bool audioWritten = audioStream->getStatus().wasOk();
    writer.reset();
    if (!audioWritten)
        return fail ("writing " + quoted (options.output) + " failed (is the disk full?)");

    std::optional<juce::TemporaryFile> stateTemp;
    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        stateTemp.emplace (options.stateOut, juce::TemporaryFile::useHiddenFile);
        if (!stateTemp->getFile().replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write state file " + quoted (options.stateOut));
    }

    if (!audioTemp.overwriteTargetFileWithTemporary())
        return fail ("cannot move the rendered audio into place at " + quoted (options.output));
    if (stateTemp && !stateTemp->overwriteTargetFileWithTemporary())
        return fail ("cannot move the state into place at " + quoted (options.stateOut));

    return exitOk;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (args);
    if (parsed.error.isNotEmpty())
        return fail (parsed.error + " (see --help)", exitBadCommandLine);

    if (parsed.options.showHelp)
    {
        std::cout << usageText();
        return exitOk;
    }

    // The processor's impulse-response machinery runs on timers and asynchronous
    // updates, which need the framework's message system.
    juce::ScopedJuceInitialiser_GUI juceSystem;
    return render (parsed.options);
}
