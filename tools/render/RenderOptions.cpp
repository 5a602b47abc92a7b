/*
 * Turns command-line arguments into a RenderOptions and builds the help text, both from one table
 * of options. parseCommandLine walks the arguments, hands inputs to addInput, looks up the rest
 * with findOption and lets the matching entry check and store its value. Errors travel as strings,
 * empty meaning success, and the first one ends the walk. Only after a clean walk does
 * checkCombination judge the rules that depend on several options together. Audio, state and
 * preset files are not opened here; their paths and names are just recorded.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int maxBlockSize = 65536;
// The --tail error prints this limit cast to int, so a fractional limit would be shown cut short
// there.
constexpr double maxTailSeconds = 3600.0;
// Means standard input among the inputs and standard output after -o; the position on the command
// line decides which.
const juce::String standardStream = "-";

juce::File fileFromArgument (const juce::String& text)
{
    // An absolute path comes back as it is; a relative one such as "../a.wav" is resolved against
    // the directory that is current while parsing.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

std::optional<int> parseInteger (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Digits only, so "-5", "+5" and "1.5" are refused rather than cut short. The limit of nine
    // digits keeps the largest value, 999999999, within a 32-bit int, so getIntValue cannot
    // overflow.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;
    return trimmed.getIntValue();
}

bool hasAudioExtension (const juce::String& name)
{
    // Only the text of the name counts, so the file need not exist. The unchecked factory is used
    // because the name is a bare one, not the absolute path that the File constructor expects.
    const auto extension = juce::File::createFileWithoutCheckingPath (name).getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
}

// Each option in one place: its names, its value, its help and what it does.
// The help text is built from this table, so an option cannot go undocumented.
struct Option
{
    const char* name;
    const char* alias;     // or nullptr
    // The parser collects as many arguments as this has space-separated words: "SECONDS ID=VALUE"
    // takes two, "16|24|32f" takes one. A space added here therefore changes the syntax, not just
    // the help.
    const char* valueName; // nullptr for an option that takes no value
    const char* help;      // lines separated by '\n'
    // The error, empty when fine. An option of two values (a valueName of two
    // words) gets them separated by a space.
    juce::String (*apply) (RenderOptions&, const juce::String& value);
};

// Splits ID=VALUE; the error, empty when fine.
juce::String splitSetting (const char* option, const juce::String& text, juce::String& id,
                           juce::String& value)
{
    // Only the first "=" divides, so "a=b=c" gives the id "a" and the value "b=c". Without any "="
    // both results are left untouched. Whether the id exists is not checked here.
    if (!text.containsChar ('='))
        return juce::String (option) + " expects ID=VALUE, got \"" + text + "\"";
    id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    value = text.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

// The order here is the order in the help. The lambdas capture nothing, which is what lets them
// convert to the plain function pointer in Option; everything they store goes through the
// RenderOptions passed in.
const Option options[] = {
    {"--output", "-o", "FILE",
     "where to write the rendered audio (required); \"-\" writes WAV to standard output; a name "
     "ending in \"/\" is a folder, made if missing",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         if (value.isEmpty())
             return "the output file name is empty";
         // All three output fields are written each time, so when -o is repeated the last one wins
         // completely.
         o.outputToStandardOutput = value == standardStream;
         // Noted from the text itself, because a juce::File drops the trailing slash and "takes/"
         // could not be told from "takes" afterwards.
         o.outputNamedAsFolder = value.endsWithChar ('/');
         o.output = o.outputToStandardOutput ? juce::File() : fileFromArgument (value);
         return {};
     }},
    {"--program", nullptr, "N|NAME",
     "factory program by number (0-10) or name in any case, e.g. \"CONCERT HALL\" or concert_hall",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         o.program = value.trim();
         return {};
     }},
    {"--set", nullptr, "ID=VALUE",
     "set a parameter to a plain value in its own range, e.g. "
     "--set wet=0.8 --set predelay=20, or to a value with a unit, "
     "converted (predelay=0.05s, gain=-6dB); switches take on or off (or "
     "true/false, yes/no, 1/0); ids in any case; repeatable; wins over "
     "the program and the state",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         juce::String id, text;
         if (auto error = splitSetting ("--set", value, id, text); error.isNotEmpty())
             return error;
         // Appended without looking for duplicates, so a parameter set twice stays in the list
         // twice, in the order given.
         o.settings.emplace_back (id, text);
         return {};
     }},
    {"--at", nullptr, "SECONDS ID=VALUE",
     "change a parameter SECONDS into the input, as a host's automation does, e.g. "
     "--at 2.5 freeze=on --at 4 freeze=off; applied at exactly that sample whatever the block "
     "size (the block is split there); values as for --set; repeatable, changes at one time in "
     "the order given; the render goes on at least until the last change",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         // The parser has joined the two arguments with a space, giving for example "2.5
         // freeze=on". Cutting at the first space alone leaves further spaces inside the setting's
         // value intact.
         const auto timeText = value.upToFirstOccurrenceOf (" ", false, false);
         const auto seconds = parseNumber (timeText);
         if (!seconds || *seconds < 0.0)
             return "--at expects a time in seconds from 0 up, got \"" + timeText + "\"";
         juce::String id, text;
         if (auto error = splitSetting ("--at", value.fromFirstOccurrenceOf (" ", false, false), id, text);
             error.isNotEmpty())
             return error;
         o.automation.push_back ({*seconds, id, text});
         return {};
     }},
    {"--ir", nullptr, "FILE", "use an audio file as the impulse response",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         o.ir = fileFromArgument (value);
         return {};
     }},
    {"--state", nullptr, "FILE", "restore a state saved with --save-state before anything else",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         o.stateIn = fileFromArgument (value);
         return {};
     }},
    {"--preset", nullptr, "NAME",
     "start from your own preset NAME, saved from the plug-in's window "
     "($XDG_DATA_HOME/Vorlo/Presets, default ~/.local/share/Vorlo/Presets)",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         o.preset = value;
         return {};
     }},
    {"--save-state", nullptr, "FILE", "write the plug-in state after rendering (one input only)",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         o.stateOut = fileFromArgument (value);
         return {};
     }},
    {"--stereo", nullptr, nullptr, "render a mono input in stereo, the input feeding both sides",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.stereo = true;
         return {};
     }},
    {"--block", nullptr, "N", "host block size in samples (default 512)",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         const auto blockSize = parseInteger (value);
         // The empty optional is tested first, since reading it would be undefined. 1 and 65536
         // pass; 0 and 65537 do not.
         if (!blockSize || *blockSize < 1 || *blockSize > maxBlockSize)
             return "--block must be a whole number from 1 to " + juce::String (maxBlockSize) + ", got \"" +
                    value + "\"";
         o.blockSize = *blockSize;
         return {};
     }},
    {"--tail", nullptr, "SECONDS",
     "render exactly this much after the input (default: until "
     "the output has stayed below -96 dBFS for half a second, "
     "at most 60 seconds after the input)",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         const auto seconds = parseNumber (value);
         if (!seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
             return "--tail must be a number of seconds from 0 to " +
                    juce::String (static_cast<int> (maxTailSeconds)) + ", got \"" + value + "\"";
         // A tail of 0 still fills the optional, which keeps "no tail at all" distinct from the
         // automatic length used when the option is absent.
         o.tailSeconds = *seconds;
         return {};
     }},
    {"--bits", nullptr, "16|24|32f", "output sample format (default 24; 32f needs a .wav output)",
     [] (RenderOptions& o, const juce::String& value) -> juce::String
     {
         // Compared as exact text, so a bare "32" is refused: the stored 32 stands for float, and
         // the user has to ask for that with the "f".
         if (value == "16" || value == "24")
             o.bits = value.getIntValue();
         else if (value == "32f")
             o.bits = 32;
         else
             return "--bits must be 16, 24 or 32f, got \"" + value + "\"";
         return {};
     }},
    {"--list-programs", nullptr, nullptr, "print the factory programs with their numbers",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.listPrograms = true;
         return {};
     }},
    {"--list-parameters", nullptr, nullptr,
     "print the parameter ids with their ranges, units and the values "
     "a render with the other options given uses (alone: program 0's), "
     "each also as the plug-in shows it",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.listParameters = true;
         return {};
     }},
    {"--list-presets", nullptr, nullptr, "print the names of your own presets",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.listPresets = true;
         return {};
     }},
    {"--help", "-h", nullptr, "show this help",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.showHelp = true;
         return {};
     }},
    {"--version", nullptr, nullptr, "print the version",
     [] (RenderOptions& o, const juce::String&) -> juce::String
     {
         o.showVersion = true;
         return {};
     }},
};

const Option* findOption (const juce::String& name)
{
    // Names match exactly, case included. The pointer returned leads into the static table, so it
    // stays valid and must not be deleted; nullptr means no such option.
    for (const auto& option : options)
        if (name == option.name || (option.alias != nullptr && name == option.alias))
            return &option;
    return nullptr;
}

juce::String addInput (RenderOptions& o, const juce::String& arg)
{
    if (arg == standardStream)
    {
        // A second "-" is caught here because the flag cannot count; checkCombination would see
        // just one standard input.
        if (o.inputFromStandardInput)
            return "standard input (-) can be read only once";
        o.inputFromStandardInput = true;
    }
    else
    {
        o.inputs.add (fileFromArgument (arg));
    }
    return {};
}

// What only the whole command line shows.
juce::String checkCombination (const RenderOptions& o, bool haveOutput)
{
    // Tested before the listing shortcut, so a listing with two competing starting states is
    // refused as well.
    if (o.preset && o.stateIn != juce::File())
        return "--preset and --state both give the starting state; use one";
    // Help, version and listings write no audio, so the output rules below do not apply to them.
    if (o.onlyListing())
        return {};
    if (!haveOutput)
        return "no output file given (use -o OUTPUT)";

    // Zero is allowed and selects the demo. The standard input flag counts as one, so "- a.wav"
    // makes two and is refused.
    const auto numInputs = o.inputs.size() + (o.inputFromStandardInput ? 1 : 0);
    if (o.inputFromStandardInput && numInputs > 1)
        return "standard input (-) must be the only input";
    if (numInputs > 1 && o.outputToStandardOutput)
        return "with several inputs, -o names a folder, not standard output";
    // Catches a forgotten folder: with two inputs, "-o mix.wav" is refused, while "-o mix", "-o
    // mix.wav/" and an existing folder called mix.wav are accepted.
    if (numInputs > 1 && !o.outputNamedAsFolder && !o.output.isDirectory() &&
        hasAudioExtension (o.output.getFileName()))
        return "with several inputs, -o names a folder, not \"" + o.output.getFileName() +
               "\" (end it with / to make a folder of that name)";
    if (numInputs > 1 && o.stateOut != juce::File())
        return "--save-state takes one input; it would be overwritten by each file";
    return {};
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // This points into trimmed's own storage, so trimmed has to live until the end pointer has
    // been checked.
    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);
    // No digits leave end at begin, and trailing text leaves it before the terminator: "5ms" stops
    // at the "m" and is refused. The last test drops "inf", "nan" and overflowing numbers such as
    // "1e999".
    if (end == begin || *end != '\0' || !std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch (const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    for (const auto* on : {"on", "true", "yes", "1"})
        if (lower == on)
            return true;
    for (const auto* off : {"off", "false", "no", "0"})
        if (lower == off)
            return false;
    // An empty result means the text is no switch word, which a caller must keep apart from a
    // valid "off".
    return std::nullopt;
}

ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine result;
    // Both references point into result, so whatever is stored through them is part of what gets
    // returned, even after an error.
    auto& parsed = result.options;
    auto& error = result.error;
    bool haveOutput = false;
    bool optionsEnded = false;

    // The condition also tests error, so each "continue" after setting it below ends the loop.
    for (int i = 0; i < args.size() && error.isEmpty(); ++i)
    {
        auto arg = args[i];

        // A lone "-" has to be recognised here, before the dash makes it look like an option. It
        // means standard input even after "--"; a file of that name can be given as "./-".
        if (optionsEnded || arg == standardStream || !arg.startsWithChar ('-'))
        {
            error = addInput (parsed, arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        std::optional<juce::String> value;
        // Only long options take this form, cut at the first "=": "--set=wet=0.8" becomes "--set"
        // with the value "wet=0.8". "-o=x" stays whole and is reported as unknown.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        const auto* option = findOption (arg);
        if (option == nullptr)
        {
            error = "unknown option " + arg;
            continue;
        }

        // Refuses "--stereo=1" instead of silently ignoring the "1".
        if (option->valueName == nullptr && value)
        {
            error = "option " + arg + " takes no value";
            continue;
        }
        // "--at 2 wet=1" and "--at=2 wet=1" alike.
        const auto valuesNeeded = option->valueName == nullptr
                                      ? 0
                                      : juce::StringArray::fromTokens (option->valueName, " ", "").size();
        juce::StringArray values;
        if (value)
            values.add (*value);
        // Checks that enough arguments remain before any is taken. With "--at 2" alone, i is 0 and
        // 0 + 2 - 0 reaches the size of 2, an error; "--at=2 wet=1" gives 0 + 2 - 1 = 1 and
        // passes.
        if (values.size() < valuesNeeded && i + valuesNeeded - values.size() >= args.size())
        {
            error = "option " + arg +
                    (valuesNeeded > 1 ? " needs " + juce::String (option->valueName) : " needs a value");
            continue;
        }
        // Advancing i here keeps the outer loop from treating the values as arguments of their
        // own. They are taken whatever they look like, which is how "-o -" works.
        while (values.size() < valuesNeeded)
            values.add (args[++i]);
        value = values.joinIntoString (" ");

        error = option->apply (parsed, value.value_or (juce::String()));
        // Compares the table's name rather than what was typed, so "-o" counts too.
        haveOutput = haveOutput || juce::String (option->name) == "--output";
    }

    // Skipped after an error, since the options are then only partly filled and a second complaint
    // could mislead.
    if (error.isEmpty())
        error = checkCombination (parsed, haveOutput);
    return result;
}

// Fills lines of up to width characters, each after the first indented.
juce::String wrapped (const juce::String& paragraph, int width, int indent)
{
    juce::StringArray words;
    words.addTokens (paragraph, " ", "");
    words.removeEmptyStrings();

    juce::String text, line;
    for (const auto& word : words)
    {
        // The 1 is the joining space. At width 10, "abc defghij k" breaks after "abc" (3 + 1 + 7 =
        // 11), while "defghij k" fits with 9. A word longer than the width gets a line of its own,
        // uncut.
        if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
        {
            // The indent is not counted in width, so a caller that indents must pass a width
            // already reduced by it.
            text << line << "\n" << juce::String().paddedRight (' ', indent);
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    // The loop writes a line out only when the next word overflows it, so the last one is still
    // pending here.
    return text + line + "\n";
}

juce::String usageText()
{
    constexpr int width = 79, helpColumn = 24;
    const auto paragraph = [] (const char* text) { return wrapped (text, width, 0) + "\n"; };

    juce::String text = "Usage: vorlo-render [options] [INPUT] -o OUTPUT\n"
                        "       vorlo-render [options] INPUT... -o FOLDER\n"
                        "\n";
    text << paragraph (
        "Renders INPUT (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo) through Vorlo at the "
        "file's own sample rate and writes OUTPUT (.wav, .aif/.aiff or .flac). Without INPUT a "
        "short built-in demo of percussive hits and a chord is rendered; \"-\" as INPUT reads "
        "standard input. With several inputs, or when OUTPUT is a folder, each input is written "
        "into the folder under its own name (Ogg Vorbis inputs as .wav); a failed input is "
        "reported and the others still render.");

    text << "Options:\n";
    const auto addOption = [&text] (const juce::String& names, const char* help)
    {
        // Two spaces, 21 padded columns and one more space make the 24 of helpColumn. "--at
        // SECONDS ID=VALUE" fills the 21 exactly; longer names would push their first help line
        // out of the column.
        text << "  " << names.paddedRight (' ', helpColumn - 3) << " "
             << wrapped (help, width - helpColumn, helpColumn);
    };
    for (const auto& option : options)
        addOption (juce::String (option.alias != nullptr ? juce::String (option.alias) + ", " : "") +
                       option.name +
                       (option.valueName != nullptr ? juce::String (" ") + option.valueName : ""),
                   option.help);
    // The parser handles "--" itself, outside the table, so its help is added by hand.
    addOption ("--", "every argument after it is an input, even one starting with -");

    return text + "\n" + paragraph ("Without --program and --state the default program (0) is used.") +
           paragraph (
               "The audio is written to a hidden file next to the output and moved into place when it "
               "is complete; an interrupted render (Ctrl-C, SIGTERM) removes it. An existing output is "
               "replaced and keeps its permissions; a read-only one is refused. An output that is a "
               "symbolic link is written through: the file it points to is replaced and the link stays.") +
           wrapped (
               "Exit status: 0 when every input rendered, 1 when any failed, 2 for a bad command line (an "
               "unknown option, program or parameter, a value out of range).",
               width, 0);
}
