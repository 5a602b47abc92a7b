// vorlo-render: renders an audio file through a VorloProcessor offline, driving
// it the way a host does (bus layout, prepareToPlay, processBlock in blocks,
// releaseResources), so what it writes is what a user hears in a DAW.

#include "DemoSignal.h"
#include "Interruption.h"
#include "RenderOptions.h"
#include "WavHeader.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "ir/IRFile.h"
#include "state/SavedState.h"
#include "state/StateDocument.h"
#include "state/StateProperties.h"
#include "state/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sys/ioctl.h>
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

juce::String seconds (juce::int64 frames, double sampleRate)
{
    return juce::String (static_cast<double> (frames) / sampleRate, 2) + " s";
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

// A file nobody may write is protected on purpose, even from root, who could.
bool isReadOnly (const juce::File& file)
{
    struct stat info
    {
    };
    const auto* path = file.getFullPathName().toRawUTF8();
    return stat (path, &info) == 0 && ((info.st_mode & 0222) == 0 || access (path, W_OK) != 0);
}

// The replacement of an existing file keeps its permissions (not ownership:
// that takes root).
void keepPermissions (const juce::File& existing, const juce::File& replacement)
{
    struct stat info
    {
    };
    if (stat (existing.getFullPathName().toRawUTF8(), &info) == 0)
        chmod (replacement.getFullPathName().toRawUTF8(), info.st_mode & 07777);
}

// Outputs are written through symbolic links: the file a link names is
// replaced and the link stays, as a shell's redirection would do.
juce::Result followLinks (juce::File& file, const juce::String& what)
{
    constexpr int maxLinks = 40; // as the kernel allows
    for (int depth = 0; file.isSymbolicLink(); ++depth)
    {
        if (depth == maxLinks)
            return juce::Result::fail (what + " " + quoted (file) + " is a loop of symbolic links");
        file = file.getLinkedTarget();
    }
    return juce::Result::ok();
}

// A temporary file that an interruption removes as well.
class GuardedTemporary
{
public:
    explicit GuardedTemporary (const juce::File& target)
        : temporary (target, juce::TemporaryFile::useHiddenFile), removal (temporary.getFile())
    {
    }
    explicit GuardedTemporary (const juce::String& suffix) : temporary (suffix), removal (temporary.getFile())
    {
    }
    ~GuardedTemporary() { temporary.deleteTemporaryFile(); }

    const juce::File& getFile() const { return temporary.getFile(); }

    bool moveIntoPlace() const { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::TemporaryFile temporary;
    Interruption::ScopedRemoval removal;
};

// Standard error: one status line redrawn in place, never wider than the
// terminal and only on a terminal, and messages on lines of their own.
class Console
{
public:
    void startFile (const juce::String& fileName, int index, int count)
    {
        name = fileName;
        fileIndex = index;
        fileCount = count;
        lastPercent = -1;
    }

    void progress (juce::int64 done, juce::int64 expected)
    {
        if (!terminal)
            return;
        const auto fraction = expected > 0 ? std::min (0.99, static_cast<double> (done) / expected) : 0.0;
        const auto percent = static_cast<int> (100.0 * fraction);
        if (percent == lastPercent)
            return;
        lastPercent = percent;

        // The last column stays free: writing into it wraps on some terminals.
        const auto room = columns() - 1;
        const auto line = statusLine (percent, room);
        const auto padding = std::max (0, std::min (shownLength, room) - line.length());
        std::fprintf (stderr, "\r%s%*s", line.toRawUTF8(), padding, "");
        std::fflush (stderr);
        shownLength = line.length();
    }

    void message (const juce::String& text)
    {
        clear();
        std::cerr << "vorlo-render: " << text << std::endl;
    }

    void clear()
    {
        if (shownLength == 0)
            return;
        std::fprintf (stderr, "\r%*s\r", std::min (shownLength, columns() - 1), "");
        std::fflush (stderr);
        shownLength = 0;
        lastPercent = -1;
    }

private:
    static int columns()
    {
        winsize size{};
        if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }

    // Keeps the end of a name, where files of one session differ.
    static juce::String shorten (const juce::String& text, int length)
    {
        if (text.length() <= length)
            return text;
        if (length < 4)
            return {};
        return "..." + text.getLastCharacters (length - 3);
    }

    // "[2/5] take.wav [########........]  42%", fitted into room columns: the bar
    // shrinks first, then the name, and in a very narrow terminal the bar goes.
    juce::String statusLine (int percent, int room) const
    {
        const auto counter = fileCount > 1
                                 ? "[" + juce::String (fileIndex + 1) + "/" + juce::String (fileCount) + "] "
                                 : juce::String();
        const auto percentText = juce::String (percent).paddedLeft (' ', 3) + "%";
        constexpr int maxBar = 40, minBar = 10, minName = 8;

        const auto forNameAndBar = room - counter.length() - percentText.length() - 4; // " [", "] "
        if (forNameAndBar >= minName + minBar)
        {
            const auto bar = std::min (maxBar, std::max (minBar, forNameAndBar - name.length()));
            const auto filled = percent * bar / 100;
            return counter + shorten (name, forNameAndBar - bar) + " [" +
                   juce::String::repeatedString ("#", filled) +
                   juce::String::repeatedString (".", bar - filled) + "] " + percentText;
        }

        const auto plain = counter + shorten (name, room - counter.length() - percentText.length() - 1);
        return (plain + " " + percentText).getLastCharacters (std::max (0, room)).trimStart();
    }

    const bool terminal = isatty (STDERR_FILENO) != 0;
    juce::String name;
    int fileIndex = 0;
    int fileCount = 1;
    int lastPercent = -1;
    int shownLength = 0;
};

// What a render reads: an input file, standard input kept in a file, or the demo.
struct Input
{
    juce::File file;          // none for the demo
    juce::String description; // as messages name it
    juce::String name;        // as the status line shows it
};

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

// The reader's refusal, made precise where the header tells more: the
// framework's WAV reader stops at 32-bit samples.
juce::String whyUnreadable (const juce::File& file, const juce::Result& refusal)
{
    if (const auto format = WavHeader::readSampleFormat (file); format && format->bitsPerSample > 32)
        return "it is a " + juce::String (format->bitsPerSample) + "-bit " +
               (format->floatingPoint ? "float" : "integer") +
               " WAV, and the reader takes 8-, 16-, 24- and 32-bit samples (convert it to 32-bit float, "
               "e.g. sox IN -e floating-point -b 32 OUT.wav)";
    return refusal.getErrorMessage();
}

// A file whose header promises more than it holds renders what it holds; the
// user hears of it, since a cut recording is usually a fault worth knowing.
void reportCutShort (const juce::String& description, const IRFile::Opened& opened, Console& console)
{
    const auto promised = opened.reader->lengthInSamples;
    if (promised <= opened.framesHeld)
        return;
    const auto rate = opened.reader->sampleRate;
    console.message ("warning: " + description + " is cut short: its header promises " +
                     seconds (promised, rate) + " (" + juce::String (promised) + " frames) but it holds " +
                     seconds (opened.framesHeld, rate) + " (" + juce::String (opened.framesHeld) +
                     " frames); rendering what it holds");
}

juce::Result openSource (const Input& input, juce::AudioFormatManager& formats, Source& source,
                         Console& console)
{
    if (input.file == juce::File())
    {
        source.demo = makeDemoSignal();
        source.numChannels = source.demo.getNumChannels();
        source.sampleRate = demoSampleRate;
        source.length = source.demo.getNumSamples();
        return juce::Result::ok();
    }

    auto opened = IRFile::open (input.file, formats);
    if (opened.result.failed())
        return juce::Result::fail ("cannot read " + input.description + ": " +
                                   whyUnreadable (input.file, opened.result));

    const auto& reader = *opened.reader;
    const auto numChannels = static_cast<int> (reader.numChannels);
    if (numChannels != 1 && numChannels != 2)
        return juce::Result::fail (input.description + " has " + juce::String (numChannels) +
                                   " channels; Vorlo renders mono or stereo");
    if (!(reader.sampleRate > 0.0))
        return juce::Result::fail (input.description + " has no valid sample rate");
    if (opened.framesHeld == 0)
        return juce::Result::fail (input.description + " holds no audio");
    reportCutShort (input.description, opened, console);

    source.numChannels = numChannels;
    source.sampleRate = reader.sampleRate;
    source.length = opened.framesHeld;
    source.reader = std::move (opened.reader);
    return juce::Result::ok();
}

// Standard input goes into a temporary file first: the readers seek, and the
// file's own checks then apply to it as to any input.
juce::Result spoolStandardInput (std::optional<GuardedTemporary>& spool)
{
    std::vector<char> chunk (1 << 16);
    size_t held = 0;
    const auto readMore = [&chunk] (size_t offset)
    {
        for (;;)
        {
            const auto got = ::read (STDIN_FILENO, chunk.data() + offset, chunk.size() - offset);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };

    // The first bytes tell the format, which the readers expect as the extension.
    while (held < 12)
    {
        const auto got = readMore (held);
        if (got < 0)
            return juce::Result::fail ("cannot read standard input: " + juce::String (std::strerror (errno)));
        if (got == 0)
            break;
        held += static_cast<size_t> (got);
    }
    if (held == 0)
        return juce::Result::fail ("standard input is empty");

    const auto startsWith = [&] (const char* tag, size_t offset = 0)
    { return held >= offset + 4 && std::memcmp (chunk.data() + offset, tag, 4) == 0; };
    const char* extension = (startsWith ("RIFF") || startsWith ("RF64")) && startsWith ("WAVE", 8) ? ".wav"
                            : startsWith ("FORM")                                                  ? ".aiff"
                            : startsWith ("fLaC")                                                  ? ".flac"
                            : startsWith ("OggS")                                                  ? ".ogg"
                                                                                                   : nullptr;
    if (extension == nullptr)
        return juce::Result::fail ("standard input is not WAV, AIFF, FLAC or Ogg Vorbis audio");

    spool.emplace (juce::String (extension));
    juce::FileOutputStream out (spool->getFile());
    if (!out.openedOk())
        return juce::Result::fail ("cannot keep standard input in " + quoted (spool->getFile()));
    for (;;)
    {
        if (held > 0 && !out.write (chunk.data(), held))
            return juce::Result::fail ("cannot keep standard input in " + quoted (spool->getFile()) +
                                       " (is the disk full?)");
        const auto got = readMore (0);
        if (got < 0)
            return juce::Result::fail ("cannot read standard input: " + juce::String (std::strerror (errno)));
        if (got == 0)
            break;
        held = static_cast<size_t> (got);
    }
    out.flush();
    if (!out.getStatus().wasOk())
        return juce::Result::fail ("cannot keep standard input in " + quoted (spool->getFile()) +
                                   " (is the disk full?)");

    // A stream's length is where it ends, whatever its header had to guess.
    WavHeader::fitStreamedLength (spool->getFile());
    return juce::Result::ok();
}

juce::Result copyToStandardOutput (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return juce::Result::fail ("cannot read back " + quoted (file));

    std::vector<char> chunk (1 << 16);
    for (;;)
    {
        const auto got = in.read (chunk.data(), static_cast<int> (chunk.size()));
        if (got <= 0)
            break;
        for (size_t sent = 0; sent < static_cast<size_t> (got);)
        {
            const auto n = ::write (STDOUT_FILENO, chunk.data() + sent, static_cast<size_t> (got) - sent);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return juce::Result::fail ("writing to standard output failed: " +
                                           juce::String (std::strerror (errno)));
            sent += static_cast<size_t> (n);
        }
    }
    return juce::Result::ok();
}

// The files a render writes, after links: checked against what it reads, and
// for being writable, before anything is rendered.
juce::Result checkOutputPaths (const RenderOptions& options, const juce::File& input,
                               const juce::File& output, const juce::File& stateOut)
{
    const struct
    {
        const juce::File& file;
        const char* what;
    } written[] = {{output, "output"}, {stateOut, "--save-state file"}},
      read[] = {{input, "input"}, {options.ir, "impulse response"}, {options.stateIn, "state file"}};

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
        if (isReadOnly (out.file))
            return juce::Result::fail (juce::String (out.what) + " " + quoted (out.file) +
                                       " is read-only; refusing to replace it");
    }

    if (output != juce::File() && (isSameFile (output, stateOut) || output == stateOut))
        return juce::Result::fail ("the output and the --save-state file are the same file");

    return juce::Result::ok();
}

const char* const writableExtensions[] = {".wav", ".aif", ".aiff", ".flac"};

bool isWritableExtension (const juce::String& extension)
{
    for (const auto* known : writableExtensions)
        if (extension.equalsIgnoreCase (known))
            return true;
    return false;
}

juce::AudioFormat* findOutputFormat (const juce::File& output, juce::AudioFormatManager& formats)
{
    const auto extension = output.getFileExtension().toLowerCase();
    return isWritableExtension (extension) ? formats.findFormatForFileExtension (extension) : nullptr;
}

juce::RangedAudioParameter* findParameter (VorloProcessor& processor, const juce::String& id)
{
    for (const auto* known : VorloParams::hostOrder)
        if (id.equalsIgnoreCase (known))
            return processor.apvts.getParameter (known);
    return nullptr;
}

juce::String knownParameterIds()
{
    juce::StringArray ids;
    for (const auto* id : VorloParams::hostOrder)
        ids.add (id);
    return ids.joinIntoString (", ");
}

bool isSwitch (const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr;
}

// Parameter settings checked against the processor's own ranges before anything
// is rendered, so a typo never costs a long render.
struct Setting
{
    juce::String id;
    float value;
};

juce::Result resolveSettings (const std::vector<std::pair<juce::String, juce::String>>& requested,
                              VorloProcessor& processor, std::vector<Setting>& settings)
{
    for (const auto& [id, text] : requested)
    {
        auto* parameter = findParameter (processor, id);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter id \"" + id +
                                       "\" (known ids: " + knownParameterIds() + ")");
        const auto& canonicalId = parameter->getParameterID();

        if (isSwitch (*parameter))
        {
            const auto on = parseSwitch (text);
            if (!on)
                return juce::Result::fail ("value \"" + text + "\" for " + canonicalId +
                                           " is not a switch value: a switch takes on or off (or true/false, "
                                           "yes/no, 1/0)");
            settings.push_back ({canonicalId, *on ? 1.0f : 0.0f});
            continue;
        }

        // A bare number is a plain value; one with a unit is read as the
        // parameter's read-out reads it ("predelay=0.05s", "gain=-6dB").
        std::optional<float> value;
        if (const auto plain = parseNumber (text))
            value = static_cast<float> (*plain);
        else if (const auto typed = VorloParams::textToValue (*VorloParams::find (canonicalId), text);
                 typed.value.has_value())
            value = typed.value;
        else
            return juce::Result::fail ("value \"" + text + "\" for " + canonicalId + ": " + typed.refusal);

        // Compared as the parameter holds it: the float nearest a typed end is that end.
        const auto& range = parameter->getNormalisableRange();
        if (!(*value >= range.start && *value <= range.end))
            return juce::Result::fail ("value " + text + " for " + canonicalId + " is outside its range " +
                                       juce::String (range.start) + " to " + juce::String (range.end));
        settings.push_back ({canonicalId, *value});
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
    if (file.isDirectory())
        return juce::Result::fail ("state file " + quoted (file) + " is a folder, not a saved state");
    if (!file.existsAsFile())
        return juce::Result::fail ("state file " + quoted (file) + " does not exist");
    if (!file.loadFileAsData (state))
        return juce::Result::fail ("cannot read state file " + quoted (file));

    // The processor refuses a state it cannot use without a word, as it must
    // inside a host; on the command line the reason is said before any render.
    const auto document = StateDocument::read (state.getData(), static_cast<int> (state.getSize()));
    if (!document.has_value() || !document->hasType (StateProperties::type))
        return juce::Result::fail ("state file " + quoted (file) + " is not a saved Vorlo state");
    const auto checked = SavedState::check (*document);
    if (checked.result.failed())
        return juce::Result::fail ("state file " + quoted (file) + ": " + checked.result.getErrorMessage());
    if (checked.namesCustomIR && !checked.customIR.has_value())
        return juce::Result::fail ("state file " + quoted (file) +
                                   " holds a custom IR whose data is incomplete");
    return juce::Result::ok();
}

int fail (const juce::String& message, int code = exitRenderFailed)
{
    std::cerr << "vorlo-render: " << message << std::endl;
    return code;
}

// Everything a run applies to each file, checked once before the first render.
struct RunSetup
{
    std::vector<Setting> settings;
    // --at: when, in seconds of the input, in the order they apply.
    std::vector<std::pair<double, Setting>> automation;
    std::optional<int> program;
    juce::MemoryBlock savedState;
    std::optional<IRFile::IR> ir;
};

// What the command line alone decides: a wrong id, value or program is a bad
// command line.
juce::Result resolveCommandLine (const RenderOptions& options, RunSetup& setup)
{
    VorloProcessor probe;

    if (auto result = resolveSettings (options.settings, probe, setup.settings); result.failed())
        return result;

    std::vector<std::pair<juce::String, juce::String>> changes;
    for (const auto& change : options.automation)
        changes.emplace_back (change.id, change.value);
    std::vector<Setting> changed;
    if (auto result = resolveSettings (changes, probe, changed); result.failed())
        return result;
    for (size_t i = 0; i < changed.size(); ++i)
        setup.automation.emplace_back (options.automation[i].seconds, changed[i]);
    std::stable_sort (setup.automation.begin(), setup.automation.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    if (options.program)
    {
        int index = 0;
        if (auto result = resolveProgram (*options.program, probe, index); result.failed())
            return result;
        setup.program = index;
    }
    return juce::Result::ok();
}

juce::Result loadFiles (const RenderOptions& options, RunSetup& setup, Console& console)
{
    if (options.stateIn != juce::File())
        if (auto result = readStateFile (options.stateIn, setup.savedState); result.failed())
            return result;

    if (options.ir != juce::File())
    {
        const auto& file = options.ir;
        setup.ir = IRFile::read (file);
        if (setup.ir->result.failed())
            return juce::Result::fail ("cannot use " + quoted (file) +
                                       " as an impulse response: " + whyUnreadable (file, setup.ir->result));

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto opened = IRFile::open (file, formats);
        if (opened.result.wasOk())
            reportCutShort ("impulse response " + quoted (file), opened, console);
    }
    return juce::Result::ok();
}

void apply (VorloProcessor& processor, const Setting& setting)
{
    if (auto* parameter = processor.apvts.getParameter (setting.id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

// The host's side of the conversation, in the order a host has it: restored
// state, program, the user's own changes.
void configure (VorloProcessor& processor, const RenderOptions& options, const RunSetup& setup)
{
    const auto& savedState = setup.savedState;
    if (savedState.getSize() > 0)
        processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));

    // Without a program or a state the render uses the default program, so the
    // --set values below apply on top of it rather than being replaced by it.
    if (setup.program || savedState.getSize() == 0)
        processor.setCurrentProgram (setup.program.value_or (0));

    if (setup.ir)
        processor.installCustomIR (setup.ir->buffer, setup.ir->sampleRate,
                                   options.ir.getFileNameWithoutExtension().toUpperCase());

    for (const auto& setting : setup.settings)
        apply (processor, setting);
}

// A render ends once the output has stayed below this level for a while after
// the input: quieter than a 16-bit file's last bit.
constexpr float silenceLevel = 1.5849e-5f; // -96 dBFS
constexpr double silenceSeconds = 0.5;
constexpr double maxTailSeconds = 60.0;

juce::Result renderFile (const RenderOptions& options, const RunSetup& setup, const Input& input,
                         const juce::File& requestedOutput, Console& console, double& renderedSeconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    Source source;
    if (auto result = openSource (input, formats, source, console); result.failed())
        return result;

    // Standard output gets a finished file, so the render goes to a temporary
    // file first there too.
    const auto toStandardOutput = options.outputToStandardOutput;
    auto output = requestedOutput;
    auto stateOut = options.stateOut;
    if (auto result = followLinks (output, "output"); result.failed())
        return result;
    if (auto result = followLinks (stateOut, "--save-state file"); result.failed())
        return result;
    if (auto result = checkOutputPaths (options, input.file, output, stateOut); result.failed())
        return result;

    auto* outputFormat =
        toStandardOutput ? formats.findFormatForFileExtension (".wav") : findOutputFormat (output, formats);
    if (outputFormat == nullptr)
        return juce::Result::fail ("cannot write " + quoted (output) +
                                   ": the output name must end in .wav, .aif, .aiff or .flac");
    const auto isWav = outputFormat->getFormatName().containsIgnoreCase ("wav");
    if (options.bits == 32 && !isWav)
        return juce::Result::fail ("--bits 32f needs a .wav output; " + outputFormat->getFormatName() +
                                   " stores 16 or 24 bits");

    // A mono input asked for in stereo plays through the stereo layout with the
    // input on both sides, as a mono track into a stereo bus does in a DAW.
    const auto channels = options.stereo ? 2 : source.numChannels;

    VorloProcessor processor;
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor refused the " + channelSet.getDescription() + " layout");
    processor.setRateAndBufferSizeDetails (source.sampleRate, options.blockSize);
    processor.setNonRealtime (true);
    configure (processor, options, setup);

    // Written to a hidden file next to the output and moved into place only
    // when everything succeeded, so a failed or interrupted render never leaves
    // a partial file under the output's name.
    std::optional<GuardedTemporary> audioTemp;
    if (toStandardOutput)
        audioTemp.emplace (juce::String (".wav"));
    else
        audioTemp.emplace (output);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* audioStream = nullptr;
    {
        auto stream = audioTemp->getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            return juce::Result::fail ("cannot write to the folder of " +
                                       quoted (toStandardOutput ? audioTemp->getFile() : output));

        writer.reset (outputFormat->createWriterFor (
            stream.get(), source.sampleRate, static_cast<unsigned int> (channels), options.bits, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + outputFormat->getFormatName() + " at " +
                                       juce::String (source.sampleRate) + " Hz with " +
                                       juce::String (options.bits) + " bits");
        audioStream = stream.release();
    }

    // Preparation rebuilds the IR for this rate and installs it in the
    // engine before returning, so the first rendered sample already uses it.
    processor.prepareToPlay (source.sampleRate, options.blockSize);

    juce::AudioBuffer<float> buffer (channels, options.blockSize);

    // A host delays the other tracks by the reported latency; here the first
    // latency samples are dropped and as many rendered at the end instead.
    const auto latency = static_cast<juce::int64> (processor.getLatencySamples());
    const auto samplesFor = [&source] (double time)
    { return static_cast<juce::int64> (std::llround (time * source.sampleRate)); };
    const auto forcedTail = options.tailSeconds.has_value();
    const auto maxOutputLength = source.length + samplesFor (options.tailSeconds.value_or (maxTailSeconds));
    const auto expectedLength =
        forcedTail ? maxOutputLength : source.length + samplesFor (processor.getTailLengthSeconds());
    const auto silenceNeeded = samplesFor (silenceSeconds);

    // Each change lands on its own sample: the block it falls in is split
    // there, as a host with sample-accurate automation does.
    std::vector<std::pair<juce::int64, Setting>> changes;
    for (const auto& [time, setting] : setup.automation)
        changes.emplace_back (samplesFor (time), setting);
    auto nextChange = changes.begin();
    // The render does not stop for silence before the last change.
    const auto quietFrom = std::max (source.length, changes.empty() ? 0 : changes.back().first);

    juce::MidiBuffer midi;
    ExactSampleWriter exactWriter (*writer, channels, options.blockSize);
    juce::int64 written = 0; // output samples so far
    juce::int64 quietRun = 0;

    for (juce::int64 position = 0; written < maxOutputLength;)
    {
        for (; nextChange != changes.end() && nextChange->first <= position; ++nextChange)
            apply (processor, nextChange->second);
        const auto numSamples =
            nextChange != changes.end()
                ? static_cast<int> (std::min<juce::int64> (options.blockSize, nextChange->first - position))
                : options.blockSize;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, numSamples);

        // The input goes into the block itself: a block cleared first and filled
        // through another buffer keeps its "clear" flag, and the processor's dry
        // copy then copies silence.
        const auto fromInput =
            static_cast<int> (std::clamp<juce::int64> (source.length - position, 0, numSamples));
        if (fromInput > 0 && !source.read (block, position, fromInput))
            return juce::Result::fail ("reading " + input.description + " failed part way through");
        for (int channel = source.numChannels; channel < channels; ++channel)
            block.copyFrom (channel, 0, block, 0, 0, fromInput);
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
                if (written + (i - skip) < quietFrom)
                    continue;
                float peak = 0.0f;
                for (int channel = 0; channel < channels; ++channel)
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

        position += numSamples;
        console.progress (written, expectedLength);
    }

    processor.releaseResources();

    writer->flush();
    const bool audioWritten = audioStream->getStatus().wasOk();
    writer.reset();
    if (!audioWritten)
        return juce::Result::fail ("writing " + quoted (output) + " failed (is the disk full?)");

    if (isWav && options.bits == 32)
        WavHeader::completeFloatHeader (audioTemp->getFile());

    std::optional<GuardedTemporary> stateTemp;
    if (stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        stateTemp.emplace (stateOut);
        if (!stateTemp->getFile().replaceWithData (state.getData(), state.getSize()))
            return juce::Result::fail ("cannot write state file " + quoted (stateOut));
        keepPermissions (stateOut, stateTemp->getFile());
    }

    if (toStandardOutput)
    {
        if (auto result = copyToStandardOutput (audioTemp->getFile()); result.failed())
            return result;
    }
    else
    {
        keepPermissions (output, audioTemp->getFile());
        if (!audioTemp->moveIntoPlace())
            return juce::Result::fail ("cannot move the rendered audio into place at " + quoted (output));
    }
    if (stateTemp && !stateTemp->moveIntoPlace())
        return juce::Result::fail ("cannot move the state into place at " + quoted (stateOut));

    renderedSeconds = static_cast<double> (written) / source.sampleRate;
    return juce::Result::ok();
}

// Where an input lands in an output folder: under its own name, as WAV when the
// renderer cannot write its format.
juce::File outputInFolder (const juce::File& folder, const juce::File& input)
{
    if (input == juce::File())
        return folder.getChildFile ("demo.wav");

    return folder.getChildFile (isWritableExtension (input.getFileExtension())
                                    ? input.getFileName()
                                    : input.getFileNameWithoutExtension() + ".wav");
}

int render (const RenderOptions& options, const RunSetup& setup, Console& console)
{
    const auto& folder = options.output;
    const auto intoFolder =
        !options.outputToStandardOutput &&
        (options.outputNamedAsFolder || options.inputs.size() > 1 || folder.isDirectory());
    if (intoFolder)
    {
        if (options.inputFromStandardInput)
            return fail ("reading standard input, -o names a file or - (standard output), not a folder",
                         exitBadCommandLine);
        if (folder.exists() && !folder.isDirectory())
            return fail ("-o " + quoted (folder) + " is a file, not a folder");
        if (const auto made = folder.createDirectory(); made.failed())
            return fail ("cannot make the folder " + quoted (folder) + ": " + made.getErrorMessage());
    }

    std::optional<GuardedTemporary> spool;
    std::vector<Input> inputs;
    if (options.inputFromStandardInput)
    {
        if (auto result = spoolStandardInput (spool); result.failed())
            return fail (result.getErrorMessage());
        inputs.push_back ({spool->getFile(), "standard input", "standard input"});
    }
    for (const auto& file : options.inputs)
        inputs.push_back ({file, "input " + quoted (file), file.getFileName()});
    if (inputs.empty())
        inputs.push_back ({juce::File(), "the demo", "demo"});

    int failures = 0;
    juce::Array<juce::File> written;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs[i];
        const auto output = intoFolder ? outputInFolder (folder, input.file) : options.output;
        console.startFile (input.name, static_cast<int> (i), static_cast<int> (inputs.size()));

        // Two inputs of one name from different folders would land on one file.
        double renderedSeconds = 0.0;
        const auto result = written.contains (output)
                                ? juce::Result::fail (input.description + " would overwrite " +
                                                      quoted (output) + ", rendered from another input")
                                : renderFile (options, setup, input, output, console, renderedSeconds);
        written.add (output);
        if (result.failed())
        {
            console.message (result.getErrorMessage());
            ++failures;
        }
        else if (intoFolder)
        {
            console.message ("rendered " + input.name + " to " + quoted (output) + " (" +
                             juce::String (renderedSeconds, 2) + " s)");
        }
    }
    console.clear();

    return failures == 0 ? exitOk : exitRenderFailed;
}

// Units of the plain values --set takes; the parameters themselves carry none.
const char* unitOf (const juce::String& id)
{
    const auto* spec = VorloParams::find (id);
    return spec != nullptr ? spec->unit : "";
}

// The user's presets are saved states under a name: a preset stands for its
// file as the saved state to start from, once the file is known to be whole.
juce::Result resolvePreset (const juce::String& name, juce::File& file)
{
    const auto folder = UserPresets::defaultFolder();
    file = UserPresets::fileFor (folder, name);
    juce::MemoryBlock document;
    if (UserPresets::checkName (name).failed() || !file.existsAsFile())
        return juce::Result::fail ("no preset \"" + name + "\" in " + folder.getFullPathName() +
                                   " (see --list-presets)");
    if (!file.loadFileAsData (document))
        return juce::Result::fail ("cannot read preset " + quoted (file));
    if (auto checked = UserPresets::check (document); checked.failed())
        return juce::Result::fail ("preset \"" + name + "\": " + checked.getErrorMessage());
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

// The values a render with the same options starts from: the layout's
// defaults are never heard, since a render always applies a program or a state.
void listParameters (const RenderOptions& options, const RunSetup& setup)
{
    VorloProcessor processor;
    configure (processor, options, setup);

    std::cout << "id         range           unit  value    shown     name\n";
    for (const auto* id : VorloParams::hostOrder)
    {
        const auto* parameter = processor.apvts.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        const auto value = parameter->convertFrom0to1 (parameter->getValue());
        const auto span = isSwitch (*parameter)
                              ? juce::String ("off|on")
                              : juce::String (range.start) + " to " + juce::String (range.end);
        const auto shown = isSwitch (*parameter)
                               ? juce::String (value > 0.5f ? "on" : "off")
                               : juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        std::cout << juce::String (id).paddedRight (' ', 11) << span.paddedRight (' ', 16)
                  << juce::String (unitOf (id)).paddedRight (' ', 6) << shown.paddedRight (' ', 9)
                  << parameter->getCurrentValueAsText().paddedRight (' ', 10) << parameter->getName (64)
                  << "\n";
    }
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
    auto options = parsed.options;

    if (options.showHelp)
    {
        std::cout << usageText();
        return exitOk;
    }
    if (options.listPresets)
    {
        listPresets();
        return exitOk;
    }
    if (options.preset)
        if (auto result = resolvePreset (*options.preset, options.stateIn); result.failed())
            return fail (result.getErrorMessage(), exitBadCommandLine);
    if (options.showVersion)
    {
        std::cout << "vorlo-render " << VORLO_VERSION << "\n";
        return exitOk;
    }
    if (!options.onlyListing())
    {
        if (options.inputFromStandardInput && isatty (STDIN_FILENO) != 0)
            return fail ("standard input is a terminal; pipe audio into \"-\" or name a file",
                         exitBadCommandLine);
        if (options.outputToStandardOutput && isatty (STDOUT_FILENO) != 0)
            return fail ("standard output is a terminal; redirect it or name an output file",
                         exitBadCommandLine);
    }

    Interruption::installHandlers();

    // The processor's impulse-response machinery runs on timers and asynchronous
    // updates, which need the framework's message system.
    juce::ScopedJuceInitialiser_GUI juceSystem;

    if (options.listPrograms)
        listPrograms();
    if (options.listPrograms && !options.listParameters)
        return exitOk;

    RunSetup setup;
    if (auto result = resolveCommandLine (options, setup); result.failed())
        return fail (result.getErrorMessage(), exitBadCommandLine);

    Console console;
    if (auto result = loadFiles (options, setup, console); result.failed())
        return fail (result.getErrorMessage());

    if (options.listParameters)
    {
        listParameters (options, setup);
        return exitOk;
    }
    return render (options, setup, console);
}
