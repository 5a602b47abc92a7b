// Hostile impulse-response files: loadCustomIR on whatever bytes sit in a file
// with this build's extension (VORLO_FUZZ_EXTENSION picks the format the file
// claims to be). A rejected file changes nothing; an accepted one installs a
// IR the engine can take and the plug-in keeps producing finite audio.
//
// VORLO_WRITE_SEEDS=<folder> writes small valid files of this format (mono and
// stereo, each bit depth the format writes) and exits.

#include "FuzzSupport.h"

namespace
{
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (VORLO_FUZZ_EXTENSION);
    if (format == nullptr)
        return;

    for (const auto bits : format->getPossibleBitDepths())
    {
        for (const auto channels : {1, 2})
        {
            const auto length = 40 * channels + bits;
            juce::AudioBuffer<float> audio (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    audio.setSample (c, i,
                                     std::exp (-0.1f * static_cast<float> (i)) * (i % 3 == c ? 0.9f : -0.4f));

            const auto file = folder.getChildFile (juce::String (channels) + "ch-" + juce::String (bits) +
                                                   "bit" + VORLO_FUZZ_EXTENSION);
            file.deleteFile();
            const auto rate = channels == 1 ? 44100.0 : 48000.0;
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
                file.createOutputStream().release(), rate, static_cast<unsigned> (channels), bits, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, length);
        }
    }
}
} // namespace

// The entry points libFuzzer looks up by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const auto* folder = std::getenv ("VORLO_WRITE_SEEDS"))
    {
        writeSeeds (juce::File (folder));
        std::exit (0);
    }
    FuzzSupport::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("vorlo-fuzz-" + juce::String (juce::Time::currentTimeMillis()) +
                           VORLO_FUZZ_EXTENSION);
    file.replaceWithData (data, size);

    auto& p = FuzzSupport::processor();
    const auto before = FuzzSupport::capture (p);

    if (!p.loadCustomIR (file))
    {
        FuzzSupport::require (FuzzSupport::capture (p) == before, "a rejected file changes nothing");
        return 0;
    }

    if (FuzzSupport::exceedsPlayedBound (p))
    {
        FuzzSupport::requireSettings (p);
        FuzzSupport::returnToShortIR (p);
        return -1; // keeps it out of the corpus, so mutations do not dwell on it
    }

    FuzzSupport::requireSound (p);
    return 0;
}
