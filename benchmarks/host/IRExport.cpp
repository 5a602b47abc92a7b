/*
 * Builds the impulse response of each factory program and saves it as a WAV file. exportAll walks
 * the presets by index, takes the samples from shapedIR and the path from fileFor, and stops at
 * the first failure with the reason in error; files finished before that stay on disk. The
 * benchmark modes call fileFor again to find a file, so folder, program and rate must match those
 * of the export.
 */
#include "IRExport.h"

#include "FactoryPresets.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"

namespace IRExport
{
juce::AudioBuffer<float> shapedIR (int program, double hostRate)
{
    // A fixed seed keeps the exported noise the same from run to run.
    const auto source = BuiltInIR::load (program, hostRate);
    return IRShaping::shape (source.buffer, source.sampleRate, hostRate,
                             kPresets[static_cast<size_t> (program)].stretch, false);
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
        const auto ir = shapedIR (program, hostRate);
        const auto file = fileFor (folder, program, hostRate);
        // createOutputStream appends to an existing file, so an old export has to go first or its
        // bytes would stay in front of the new ones.
        file.deleteFile();

        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream != nullptr
                ? wav.createWriterFor (stream.get(), hostRate,
                                       static_cast<unsigned int> (ir.getNumChannels()), 32, {}, 0)
                : nullptr);
        if (writer == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace IRExport
