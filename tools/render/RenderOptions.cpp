#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int maxBlockSize = 65536;
constexpr double maxTailSeconds = 3600.0;

juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

std::optional<int> parseInteger (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;
    return trimmed.getIntValue();
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const char* begin = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite (value))
        return std::nullopt;
    return value;
}

ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine result;
    auto& options = result.options;
    bool haveOutput = false;

    for (int i = 0; i < args.size() && result.error.isEmpty(); ++i)
    {
        auto arg = args[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Every option except help takes exactly one value.
        const auto takeValue = [&] (juce::String& value)
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
            {
                result.error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        juce::String value;

        if (arg == "-h" || arg == "--help" || arg == "--list-programs" || arg == "--list-parameters")
        {
            if (hasInlineValue)
                result.error = "option " + arg + " takes no value";
            options.showHelp = options.showHelp || arg == "-h" || arg == "--help";
            options.listPrograms = options.listPrograms || arg == "--list-programs";
            options.listParameters = options.listParameters || arg == "--list-parameters";
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (takeValue (value))
            {
                if (value.isEmpty())
                    result.error = "the output file name is empty";
                options.output = fileFromArgument (value);
                haveOutput = true;
            }
        }
        else if (arg == "--program")
        {
            if (takeValue (value))
                options.program = value.trim();
        }
        else if (arg == "--set")
        {
            if (takeValue (value))
            {
                if (!value.containsChar ('='))
                    result.error = "--set expects ID=VALUE, got \"" + value + "\"";
                else
                    options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                   value.fromFirstOccurrenceOf ("=", false, false).trim());
            }
        }
        else if (arg == "--ir")
        {
            if (takeValue (value))
                options.impulseResponse = fileFromArgument (value);
        }
        else if (arg == "--state")
        {
            if (takeValue (value))
                options.stateIn = fileFromArgument (value);
        }
        else if (arg == "--save-state")
        {
            if (takeValue (value))
                options.stateOut = fileFromArgument (value);
        }
        else if (arg == "--block")
        {
            if (takeValue (value))
            {
                const auto blockSize = parseInteger (value);
                if (!blockSize || *blockSize < 1 || *blockSize > maxBlockSize)
                    result.error = "--block must be a whole number from 1 to " + juce::String (maxBlockSize) +
                                   ", got \"" + value + "\"";
                else
                    options.blockSize = *blockSize;
            }
        }
        else if (arg == "--tail")
        {
            if (takeValue (value))
            {
                const auto seconds = parseNumber (value);
                if (!seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
                    result.error = "--tail must be a number of seconds from 0 to " +
                                   juce::String (static_cast<int> (maxTailSeconds)) + ", got \"" + value +
                                   "\"";
                else
                    options.tailSeconds = *seconds;
            }
        }
        else if (arg == "--bits")
        {
            if (takeValue (value))
            {
                if (value == "16")
                    options.bits = 16;
                else if (value == "24")
                    options.bits = 24;
                else if (value == "32f")
                    options.bits = 32;
                else
                    result.error = "--bits must be 16, 24 or 32f, got \"" + value + "\"";
            }
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            result.error = "unknown option " + arg;
        }
        else
        {
            options.inputs.add (fileFromArgument (arg));
        }
    }

    const auto onlyListing = options.showHelp || options.listPrograms || options.listParameters;
    if (result.error.isEmpty() && !onlyListing && !haveOutput)
        result.error = "no output file given (use -o OUTPUT)";

    return result;
}

juce::String usageText()
{
    return "Usage: vorlo-render [options] [INPUT] -o OUTPUT\n"
           "       vorlo-render [options] INPUT... -o FOLDER\n"
           "\n"
           "Renders INPUT (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo) through Vorlo at the\n"
           "file's own sample rate and writes OUTPUT (.wav, .aif/.aiff or .flac). Without INPUT\n"
           "a short built-in demo of percussive hits and a chord is rendered. With several\n"
           "inputs, or when OUTPUT is a folder, each input is written into the folder under\n"
           "its own name (Ogg Vorbis inputs as .wav); a failed input is reported and the\n"
           "others still render.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE     where to write the rendered audio (required)\n"
           "  --program N|NAME      factory program by number (0-10) or name, e.g. \"CONCERT HALL\"\n"
           "  --set ID=VALUE        set a parameter to a plain value in its own range, e.g.\n"
           "                        --set wet=0.8 --set predelay=20; repeatable; wins over the\n"
           "                        program and the state\n"
           "  --ir FILE             use an audio file as the impulse response\n"
           "  --state FILE          restore a state saved with --save-state before anything else\n"
           "  --save-state FILE     write the plug-in state after rendering (one input only)\n"
           "  --block N             host block size in samples (default 512)\n"
           "  --tail SECONDS        render exactly this much after the input (default: until\n"
           "                        the output has stayed below -96 dBFS for half a second,\n"
           "                        at most 60 seconds after the input)\n"
           "  --bits 16|24|32f      output sample format (default 24; 32f needs a .wav output)\n"
           "  --list-programs       print the factory programs with their numbers\n"
           "  --list-parameters     print the parameter ids with their ranges, units and defaults\n"
           "  -h, --help            show this help\n"
           "\n"
           "Without --program and --state the default program (0) is used.\n"
           "Exit status: 0 when every input rendered, 1 when any failed, 2 for a bad command line.\n";
}
