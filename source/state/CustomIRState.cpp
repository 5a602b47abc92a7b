#include "CustomIRState.h"

#include "ir/BuiltInIR.h"

namespace CustomIRState
{
namespace
{
const juce::Identifier customIR{"customIR"};
const juce::Identifier customIRChannels{"customIRChannels"};
const juce::Identifier customIRSamples{"customIRSamples"};
const juce::Identifier customIRSampleRate{"customIRSampleRate"};
const juce::Identifier currentIRName{"currentIRName"};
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

    state.setProperty (customIR, juce::var (std::move (block)), nullptr);
    state.setProperty (customIRChannels, numChannels, nullptr);
    state.setProperty (customIRSamples, numSamples, nullptr);
    state.setProperty (customIRSampleRate, sampleRate, nullptr);
}

std::vector<StateDocument::ExternalBlock> describe (juce::ValueTree& state,
                                                    const juce::AudioBuffer<float>& source, double sampleRate)
{
#if JUCE_LITTLE_ENDIAN
    // The document stores little-endian floats, which is how they already lie in
    // memory here.
    StateDocument::ExternalBlock samples{customIR, {}};
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        samples.parts.push_back (
            {source.getReadPointer (channel), static_cast<size_t> (source.getNumSamples()) * sizeof (float)});

    state.setProperty (customIR, juce::var (juce::MemoryBlock()), nullptr);
    state.setProperty (customIRChannels, source.getNumChannels(), nullptr);
    state.setProperty (customIRSamples, source.getNumSamples(), nullptr);
    state.setProperty (customIRSampleRate, sampleRate, nullptr);
    return {samples};
#else
    write (state, source, sampleRate);
    return {};
#endif
}

std::optional<Restored> read (const juce::ValueTree& state)
{
    const auto numChannels = static_cast<juce::int64> (state.getProperty (customIRChannels, 0));
    const auto numSamples = static_cast<juce::int64> (state.getProperty (customIRSamples, 0));
    const auto sampleRate = static_cast<double> (state.getProperty (customIRSampleRate, 44100.0));
    const auto* block = state.getProperty (customIR).getBinaryData();

    // Bounds first, so the size product below cannot overflow on hostile values.
    if (block == nullptr || numChannels < 1 || numChannels > 2 ||
        numSamples > std::numeric_limits<int>::max() ||
        !BuiltInIR::isAcceptable (static_cast<int> (numChannels), numSamples, sampleRate) ||
        static_cast<juce::int64> (block->getSize()) != numChannels * numSamples * 4)
        return std::nullopt;

    Restored restored;
    restored.buffer.setSize (static_cast<int> (numChannels), static_cast<int> (numSamples));
    restored.sampleRate = sampleRate;
    restored.name = state.getProperty (currentIRName, "CUSTOM IR").toString();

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
