/*
 * Supplies the built-in responses and the acceptance limits that file loading shares. For a
 * program with an embedded recording, load tries decode, which checks the reader's format before
 * readAll allocates anything; other programs, and a recording that fails to decode, go to
 * synthesise with the preset's parameters. The generator is seeded from the program's index and
 * drawn from in a fixed order, so reordering the draws changes how a room sounds.
 */
#include "BuiltInIR.h"

#include "BinaryData.h"
#include "FactoryPresets.h"

namespace BuiltInIR
{
bool isAcceptable (int numChannels, juce::int64 numSamples, double sampleRate)
{
    // Multiplying the rate by the limit avoids rounding the length to seconds: at 48 kHz,
    // 2,880,000 samples pass and 2,880,001 do not.
    return (numChannels == 1 || numChannels == 2) && numSamples >= 1 && std::isfinite (sampleRate) &&
           sampleRate > 0.0 && sampleRate <= maxSampleRate &&
           sampleRate * maxSeconds >= static_cast<double> (numSamples);
}

bool readAll (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out)
{
    // The narrowing relies on isAcceptable having passed: 60 s at 768 kHz is 46,080,000 samples,
    // which fits an int.
    const auto numChannels = static_cast<int> (reader.numChannels);
    const auto numSamples = static_cast<int> (reader.lengthInSamples);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    if (!reader.read (&buffer, 0, numSamples, 0, true, true))
        return false;
    out = std::move (buffer);
    return true;
}

bool decode (const void* data, size_t size, juce::AudioBuffer<float>& out, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The stream reads the caller's memory without copying it, so the data must outlive the
    // reader.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));
    if (reader == nullptr ||
        !isAcceptable (static_cast<int> (reader->numChannels), reader->lengthInSamples, reader->sampleRate))
        return false;

    if (!readAll (*reader, out))
        return false;
    sampleRate = reader->sampleRate;
    return true;
}

juce::int64 seedFor (int index) noexcept
{
    // "Vorl" and the program's number: CATHEDRAL is always the same CATHEDRAL.
    return (static_cast<juce::int64> (0x566f726c) << 8) + index;
}

IR load (int index, double rate)
{
    IR ir;
    ir.sampleRate = rate;

    const auto embedded = [index]() -> std::pair<const char*, int>
    {
        switch (index)
        {
        case 8:
            return {BinaryData::BWIR_DRK_Shimmer_wav, BinaryData::BWIR_DRK_Shimmer_wavSize};
        case 9:
            return {BinaryData::BWIR_GarnTube_wav, BinaryData::BWIR_GarnTube_wavSize};
        case 10:
            return {BinaryData::BWIR_Infinite_wav, BinaryData::BWIR_Infinite_wavSize};
        default:
            return {nullptr, 0};
        }
    }();

    if (embedded.first != nullptr &&
        decode (embedded.first, static_cast<size_t> (embedded.second), ir.buffer, ir.sampleRate))
        return ir;

    // The index must lie within kPresets; IRPipeline::installBuiltIn checks the range before it
    // gets here.
    const auto& preset = kPresets[static_cast<size_t> (index)];
    juce::Random random (seedFor (index));
    ir.buffer = synthesise (preset.irLength, preset.irEarlySize, preset.irDamping, rate, random);
    ir.sampleRate = rate;
    return ir;
}

juce::AudioBuffer<float> synthesise (float length, float earlySize, float damping, double sampleRate,
                                     juce::Random& random)
{
    const auto fs = static_cast<float> (sampleRate);
    const auto decaySamples = length * fs;
    // The noise is white up to half the rate: its samples are scaled so its
    // power in the band both rates share is what it is at 48 kHz. The
    // reflections, single samples, have the same level at every rate already.
    const auto noiseLevel = std::sqrt (48000.0f / fs);
    // The tail runs a fifth past the 60 dB decay time, ending near -72 dB: a length of 2 s at 48
    // kHz gives 96,000 decay samples and 115,200 in all.
    const auto numSamples = juce::jmax (1, static_cast<int> (decaySamples * 1.2f));
    constexpr float minus60dB = -6.908f;

    juce::AudioBuffer<float> ir (2, numSamples);
    ir.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* x = ir.getWritePointer (channel);

        // An early size of 0.5 gives 20 reflections scattered over the first 40 ms. Their level
        // falls with k, not with position, so a later one can be louder.
        const auto reflections = static_cast<int> (earlySize * 40.0f);
        for (int k = 0; k < reflections; ++k)
        {
            const auto position = static_cast<int> (earlySize * (random.nextFloat() * 0.08f) * fs);
            if (position < numSamples)
                x[position] +=
                    (2.0f * random.nextFloat() - 1.0f) * 0.6f * std::pow (0.85f, static_cast<float> (k));
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto r = random.nextFloat();
            const auto envelope = std::exp (static_cast<float> (i) * minus60dB / decaySamples);
            x[i] += envelope * (2.0f * r - 1.0f) * 0.6f * noiseLevel;
        }

        if (damping > 0.3f)
        {
            // The one-pole's corner stays where it is at 48 kHz.
            const auto a = 1.0f - std::pow (0.7f * damping, 48000.0f / fs);
            float y = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                y += a * (x[i] - y);
                x[i] = y;
            }
        }

        // Added after the damping, so this quieter noise keeps its high frequencies even in a dark
        // room.
        if (channel == 1)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto r = random.nextFloat();
                x[i] += (2.0f * r - 1.0f) * 0.04f * noiseLevel *
                        std::exp (static_cast<float> (i) * minus60dB / decaySamples);
            }
        }
    }

    return ir;
}
} // namespace BuiltInIR
