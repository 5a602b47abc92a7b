/*
 * Writes each factory program's impulse response to its own WAV file, already shaped for one host
 * rate. exportAll walks the presets and stops at the first failure; for each it gets samples from
 * shapedResponse and a path from fileFor. shapedResponse decodes an embedded recording or
 * synthesises noise, then passes either through the same shaping.
 */
#include "ResponseExport.h"

#include "BinaryData.h"
#include "FactoryPresets.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"

namespace ResponseExport
{
namespace
{
// The recorded programs, as the processor maps them to its embedded files.
std::pair<const char*, int> embeddedFor (int program)
{
    switch (program)
    {
    // These numbers also index kPresets, so moving a recorded preset in that table means changing
    // its case here.
    case 8:
        return {BinaryData::BWIR_DRK_Shimmer_wav, BinaryData::BWIR_DRK_Shimmer_wavSize};
    case 9:
        return {BinaryData::BWIR_GarnTube_wav, BinaryData::BWIR_GarnTube_wavSize};
    case 10:
        return {BinaryData::BWIR_Infinite_wav, BinaryData::BWIR_Infinite_wavSize};
    default:
        return {nullptr, 0};
    }
}
} // namespace

juce::AudioBuffer<float> shapedResponse (int program, double hostRate)
{
    const auto& preset = kPresets[static_cast<size_t> (program)];
    juce::AudioBuffer<float> source;
    auto sourceRate = hostRate;

    if (const auto [data, size] = embeddedFor (program); data != nullptr)
        BuiltInIR::decode (data, static_cast<size_t> (size), source, sourceRate);

    // Empty both when the program has no embedded recording and when decoding one gave no samples,
    // so either case falls back to synthesis.
    if (source.getNumSamples() == 0)
    {
        // A fixed seed keeps the exported noise the same from run to run.
        juce::Random random (program + 1);
        source =
            BuiltInIR::synthesise (preset.irLength, preset.irEarlySize, preset.irDamping, hostRate, random);
        sourceRate = hostRate;
    }

    return IRShaping::shape (source, sourceRate, hostRate, preset.stretch, false);
}

juce::File fileFor (const juce::File& folder, int program, double hostRate)
{
    return folder.getChildFile (juce::String (kPresets[static_cast<size_t> (program)].key) + "_" +
                                juce::String (juce::roundToInt (hostRate)) + ".wav");
}

bool exportAll (const juce::File& folder, double hostRate, juce::String& error)
{
    if (!folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    for (int program = 0; program < kNumPresets; ++program)
    {
        const auto response = shapedResponse (program, hostRate);
        const auto file = fileFor (folder, program, hostRate);
        // An output stream opened on an existing file starts at its end, so old contents would
        // stay in front of the new.
        file.deleteFile();

        auto stream = file.createOutputStream();
        // A failed createWriterFor leaves the stream with the caller, so the unique_ptr keeps it
        // until the writer is known to exist. At 32 bits the WAV writer stores floats, so peaks
        // above 1.0 are kept.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr
                ? wav.createWriterFor (stream.get(), hostRate,
                                       static_cast<unsigned int> (response.getNumChannels()), 32, {}, 0)
                : nullptr);
        if (writer == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace ResponseExport
