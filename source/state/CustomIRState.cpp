#include "CustomIRState.h"

#include "ir/BuiltInIR.h"
#include "state/StateProperties.h"

namespace CustomIRState
{
namespace
{
using StateProperties::currentIRName;
using StateProperties::customIR;
using StateProperties::customIRChannels;
using StateProperties::customIRSampleRate;
using StateProperties::customIRSamples;

void setAttributes (juce::ValueTree& state, juce::MemoryBlock samples, int numChannels, int numSamples,
                    double sampleRate)
{
    state.setProperty (customIR, juce::var (std::move (samples)), nullptr);
    state.setProperty (customIRChannels, numChannels, nullptr);
    state.setProperty (customIRSamples, numSamples, nullptr);
    state.setProperty (customIRSampleRate, sampleRate, nullptr);
}
} // namespace

void write (juce::ValueTree& state, const juce::AudioBuffer<float>& source, double sampleRate)
{
    const auto numChannels = source.getNumChannels();
    const auto numSamples = source.getNumSamples();

    juce::MemoryBlock block (static_cast<size_t> (numChannels) * static_cast<size_t> (numSamples) *
                             sizeof (float));
    auto* bytes = static_cast<char*> (block.getData());
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = source.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i, bytes += sizeof (float))
        {
            juce::uint32 bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (bytes, &bits, sizeof (bits));
        }
    }

    setAttributes (state, std::move (block), numChannels, numSamples, sampleRate);
}

std::vector<StateDocument::ExternalBlock> describe (juce::ValueTree& state,
                                                    const juce::AudioBuffer<float>& source, double sampleRate,
                                                    const EncodedSamples& encoded)
{
    if (encoded.block != nullptr)
    {
        setAttributes (state, {}, encoded.numChannels, encoded.numSamples, sampleRate);
        return {{customIR, {}, encoded.block}};
    }

#if JUCE_LITTLE_ENDIAN
    // The document stores little-endian floats, which is how they already lie in
    // memory here.
    StateDocument::ExternalBlock samples{customIR, {}, nullptr};
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        samples.parts.push_back (
            {source.getReadPointer (channel), static_cast<size_t> (source.getNumSamples()) * sizeof (float)});

    setAttributes (state, {}, source.getNumChannels(), source.getNumSamples(), sampleRate);
    return {samples};
#else
    write (state, source, sampleRate);
    return {};
#endif
}

juce::AudioBuffer<float> EncodedSamples::decode() const
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    const auto channelBytes = static_cast<size_t> (numSamples) * sizeof (float);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        block->decode (static_cast<size_t> (channel) * channelBytes, channelBytes, samples);
#if JUCE_BIG_ENDIAN
        for (int i = 0; i < numSamples; ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (samples + i);
            std::memcpy (samples + i, &bits, sizeof (bits));
        }
#endif
    }
    return buffer;
}

void forget (juce::ValueTree& state)
{
    for (const auto* property : {&customIR, &customIRChannels, &customIRSamples, &customIRSampleRate})
        state.removeProperty (*property, nullptr);
}

std::optional<Restored> read (const juce::ValueTree& state,
                              std::shared_ptr<const StateDocument::EncodedBlock> kept)
{
    const auto numChannels = static_cast<juce::int64> (state.getProperty (customIRChannels, 0));
    const auto numSamples = static_cast<juce::int64> (state.getProperty (customIRSamples, 0));
    const auto sampleRate = static_cast<double> (state.getProperty (customIRSampleRate, 44100.0));
    const auto* block = state.getProperty (customIR).getBinaryData();
    const auto size = kept != nullptr    ? static_cast<juce::int64> (kept->size)
                      : block != nullptr ? static_cast<juce::int64> (block->getSize())
                                         : juce::int64{-1};

    // Bounds first, so the size product below cannot overflow on hostile values.
    if (size < 0 || numChannels < 1 || numChannels > 2 || numSamples > std::numeric_limits<int>::max() ||
        !BuiltInIR::isAcceptable (static_cast<int> (numChannels), numSamples, sampleRate) ||
        size != numChannels * numSamples * 4)
        return std::nullopt;

    Restored restored;
    restored.sampleRate = sampleRate;
    restored.name = state.getProperty (currentIRName, "CUSTOM IR").toString();
    if (kept != nullptr)
    {
        restored.encoded = {std::move (kept), static_cast<int> (numChannels), static_cast<int> (numSamples)};
        return restored;
    }

    restored.buffer.setSize (static_cast<int> (numChannels), static_cast<int> (numSamples));

    const auto* bytes = static_cast<const char*> (block->getData());
    for (int channel = 0; channel < static_cast<int> (numChannels); ++channel)
    {
        auto* samples = restored.buffer.getWritePointer (channel);
        for (int i = 0; i < static_cast<int> (numSamples); ++i, bytes += sizeof (float))
        {
            const auto bits = juce::ByteOrder::littleEndianInt (bytes);
            std::memcpy (samples + i, &bits, sizeof (bits));
        }
    }
    return restored;
}
} // namespace CustomIRState
