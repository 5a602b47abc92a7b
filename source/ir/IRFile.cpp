#include "IRFile.h"

#include "BuiltInIR.h"
#include "ChunkCheck.h"

namespace IRFile
{
namespace
{
Opened refuse (const juce::String& reason)
{
    Opened opened;
    opened.result = juce::Result::fail (reason);
    return opened;
}
} // namespace

Opened open (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (file.isDirectory())
        return refuse ("it is a folder, not an audio file");
    if (!file.existsAsFile())
        return refuse ("it does not exist");
    if (file.getSize() == 0)
        return refuse ("the file is empty");
    if (!file.hasReadAccess())
        return refuse ("it cannot be opened for reading");

    const auto layout = ChunkCheck::inspect (file);
    if (!layout.chunksFit)
        return refuse ("a chunk of its header claims more bytes than the file holds");

    Opened opened;
    const juce::AudioFormat* format = nullptr;
    const juce::AudioFormat* named = nullptr; // the format its extension names
    for (auto* candidate : formats)
    {
        if (!candidate->canHandleFile (file))
            continue;
        named = candidate;
        if (auto stream = file.createInputStream())
            opened.reader.reset (candidate->createReaderFor (stream.release(), true));
        if (opened.reader != nullptr)
        {
            format = candidate;
            break;
        }
    }
    if (opened.reader == nullptr && named != nullptr)
        return refuse ("its contents are not a readable " + named->getFormatName() +
                       ": the header is missing or damaged");
    if (opened.reader == nullptr)
        return refuse (
            "not an audio file the reader knows (WAV, AIFF, FLAC or Ogg Vorbis, by its extension)");

    const auto& reader = *opened.reader;
    opened.framesHeld = std::max<juce::int64> (0, reader.lengthInSamples);

    const auto uncompressed = dynamic_cast<const juce::WavAudioFormat*> (format) != nullptr ||
                              dynamic_cast<const juce::AiffAudioFormat*> (format) != nullptr;
    if (uncompressed)
    {
        // Samples narrower than a byte make the framework's readers divide by a
        // frame size of zero, and a frame wider than their scratch buffer makes
        // them loop for ever; files carry 8, 16, 24 or 32 bits.
        const auto bits = reader.bitsPerSample;
        if (bits < 8)
            return refuse ("its samples are narrower than a byte");
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return refuse ("its samples are " + juce::String (bits) +
                           " bits wide; the reader takes 8, 16, 24 or 32");

        // Never more frames than the file's bytes can hold: none without sample
        // data, else counted from where it starts (from the start of the file
        // in a container we do not walk).
        const auto frameBytes =
            static_cast<juce::int64> (bits / 8) * static_cast<juce::int64> (reader.numChannels);
        if (layout.walked && layout.audioStart < 0)
            opened.framesHeld = 0;
        else if (frameBytes > 0)
            opened.framesHeld =
                std::min (opened.framesHeld,
                          (file.getSize() - std::max<juce::int64> (0, layout.audioStart)) / frameBytes);
    }
    return opened;
}

IR read (const juce::File& file)
{
    IR ir;
    const auto refuse = [&ir] (const juce::String& reason)
    {
        ir.result = juce::Result::fail (reason);
        return std::move (ir);
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto opened = open (file, formats);
    if (opened.result.failed())
        return refuse (opened.result.getErrorMessage());

    const auto& reader = *opened.reader;
    const auto channels = static_cast<int> (reader.numChannels);
    if (channels != 1 && channels != 2)
        return refuse (juce::String (channels) + " channels: a response has 1 or 2");
    if (!(reader.sampleRate > 0.0 && reader.sampleRate <= BuiltInIR::maxSampleRate))
        return refuse ("a sample rate of " + juce::String (reader.sampleRate) + " Hz: a response has up to " +
                       juce::String (BuiltInIR::maxSampleRate / 1000.0) + " kHz");
    if (opened.framesHeld == 0)
        return refuse ("no audio");
    if (!BuiltInIR::isAcceptable (channels, opened.framesHeld, reader.sampleRate))
        return refuse ("longer than " + juce::String (static_cast<int> (BuiltInIR::maxSeconds)) + " s");

    // A stream can announce its format again part way through, and the FLAC
    // reader then takes the new values while it decodes: what was checked is
    // what the IR keeps.
    const auto sampleRate = reader.sampleRate;
    const auto frames = static_cast<int> (opened.framesHeld);
    ir.buffer.setSize (channels, frames);
    if (!opened.reader->read (&ir.buffer, 0, frames, 0, true, true))
        return refuse ("its audio could not be decoded");
    if (reader.sampleRate != sampleRate || static_cast<int> (reader.numChannels) != channels)
        return refuse ("its format changes part way through");
    ir.sampleRate = sampleRate;
    return ir;
}
} // namespace IRFile
