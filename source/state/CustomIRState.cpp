/*
 * Stores a custom impulse response in a state tree as one block of little-endian 32-bit floats,
 * one whole channel after the other, and restores it. write copies the samples into the tree,
 * while describe can leave an empty block there and return pointers for StateDocument::write to
 * fill it from. read checks the shape, then the checksum, and either builds a buffer or keeps the
 * samples encoded for EncodedSamples::decode. The IR's name must be in the tree before write or
 * describe runs, because the checksum text includes it.
 */
#include "CustomIRState.h"

#include "ir/BuiltInIR.h"
#include "state/StateProperties.h"

#include <algorithm>
#include <functional>

namespace CustomIRState
{
namespace
{
using StateProperties::currentIRName;
using StateProperties::customIR;
using StateProperties::customIRChannels;
using StateProperties::customIRChecksum;
using StateProperties::customIRSampleRate;
using StateProperties::customIRSamples;

// FNV-1a over the samples' 32-bit words as the document stores them. Each step
// is invertible, so a change to any one word always changes the sum; it costs
// one multiply per sample, a few milliseconds for a minute of stereo.
class Checksum
{
public:
    // `bytes` is a whole number of samples.
    void add (const void* data, size_t bytes) noexcept
    {
        const auto* words = static_cast<const char*> (data);
        for (size_t i = 0; i + sizeof (juce::uint32) <= bytes; i += sizeof (juce::uint32))
            sum = (sum ^ juce::ByteOrder::littleEndianInt (words + i)) * 0x100000001b3ull;
    }

    // The sum carries over between calls, so adding the channels or pieces in order gives the same
    // result as adding the whole block at once. describe and read depend on that to match what
    // write saved.
    juce::uint64 sum = 0xcbf29ce484222325ull;
};

juce::String nameOf (const juce::ValueTree& state)
{
    return state.getProperty (currentIRName, "CUSTOM IR").toString();
}

// The sum, then the length and name of the IR it was made for.
juce::String checksumText (juce::uint64 sum, int numSamples, const juce::String& name)
{
    // Hex without leading zeros, in lower case: the sum 0x1f for 48000 samples named Hall gives
    // "1f:48000:Hall".
    return juce::String::toHexString (static_cast<juce::int64> (sum)) + ":" + juce::String (numSamples) +
           ":" + name;
}

void setAttributes (juce::ValueTree& state, juce::MemoryBlock samples, int numChannels, int numSamples,
                    double sampleRate, std::optional<juce::uint64> checksum)
{
    // An empty block still counts as a binary property, and StateDocument::write fills in samples
    // only for properties that hold one.
    state.setProperty (customIR, juce::var (std::move (samples)), nullptr);
    state.setProperty (customIRChannels, numChannels, nullptr);
    state.setProperty (customIRSamples, numSamples, nullptr);
    state.setProperty (customIRSampleRate, sampleRate, nullptr);
    // A checksum left from an earlier IR must go when there is no new one: with the same length
    // and name, checkSamples would take the new samples for damaged.
    if (checksum.has_value())
        state.setProperty (customIRChecksum, checksumText (*checksum, numSamples, nameOf (state)), nullptr);
    else
        state.removeProperty (customIRChecksum, nullptr);
}

// What the samples are found to be against the checksum saved with them. A
// checksum made for another IR was left by a build that saved that IR
// without knowing it, and counts as none; one that cannot be read is damaged.
struct Checked
{
    bool whole = true;
    std::optional<juce::uint64> checksum; // the one they match
};

// `sum` is a function because it passes over every sample; it is called only once the saved text
// has proved readable and made for this IR.
Checked checkSamples (const juce::ValueTree& state, int numSamples, const std::function<juce::uint64()>& sum)
{
    if (!state.hasProperty (customIRChecksum))
        return {};
    const auto text = state.getProperty (customIRChecksum).toString();
    const auto hex = text.upToFirstOccurrenceOf (":", false, false);
    if (hex.isEmpty() || hex.length() > 16 || !hex.containsOnly ("0123456789abcdef") ||
        !text.containsChar (':'))
        return {false, {}};
    // Comparing everything after the first colon lets the name contain colons itself.
    if (text.fromFirstOccurrenceOf (":", false, false) != juce::String (numSamples) + ":" + nameOf (state))
        return {};
    const auto saved = static_cast<juce::uint64> (hex.getHexValue64());
    if (saved != sum())
        return {false, {}};
    return {true, saved};
}
} // namespace

void write (juce::ValueTree& state, const juce::AudioBuffer<float>& source, double sampleRate)
{
    const auto numChannels = source.getNumChannels();
    const auto numSamples = source.getNumSamples();

    // The factors are widened first so the byte count is not worked out in int. Channel c starts
    // at byte c * numSamples * 4: with 48000 samples the second channel starts at 192000.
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

    Checksum checksum;
    checksum.add (block.getData(), block.getSize());
    setAttributes (state, std::move (block), numChannels, numSamples, sampleRate, checksum.sum);
}

std::vector<StateDocument::ExternalBlock> describe (juce::ValueTree& state,
                                                    const juce::AudioBuffer<float>& source, double sampleRate,
                                                    const EncodedSamples& encoded)
{
    if (encoded.block != nullptr)
    {
        // `source` is not looked at here. The checksum is the one kept with the samples, so
        // nothing is summed again, and samples that came without one are written back without one.
        setAttributes (state, {}, encoded.numChannels, encoded.numSamples, sampleRate, encoded.checksum);
        return {{customIR, {}, encoded.block}};
    }

#if JUCE_LITTLE_ENDIAN
    // The document stores little-endian floats, which is how they already lie in
    // memory here.
    StateDocument::ExternalBlock samples{customIR, {}, nullptr};
    Checksum checksum;
    // The parts follow channel order, which gives the same bytes and the same sum as the block
    // that write builds.
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        samples.parts.push_back (
            {source.getReadPointer (channel), static_cast<size_t> (source.getNumSamples()) * sizeof (float)});
        checksum.add (samples.parts.back().data, samples.parts.back().size);
    }

    setAttributes (state, {}, source.getNumChannels(), source.getNumSamples(), sampleRate, checksum.sum);
    return {samples};
#else
    write (state, source, sampleRate);
    return {};
#endif
}

juce::AudioBuffer<float> EncodedSamples::decode() const
{
    // `block` must not be null and the shape must fit its size, since each channel is decoded from
    // its own byte range straight into the buffer.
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
    // The IR's name stays in the tree. The checksum goes with the samples so that it cannot be
    // held against a later IR.
    for (const auto* property :
         {&customIR, &customIRChannels, &customIRSamples, &customIRSampleRate, &customIRChecksum})
        state.removeProperty (*property, nullptr);
}

Read read (const juce::ValueTree& state, std::shared_ptr<const StateDocument::EncodedBlock> kept)
{
    // Read as 64-bit, so a count too large for int reaches the range checks below instead of
    // wrapping into an acceptable one.
    const auto numChannels = static_cast<juce::int64> (state.getProperty (customIRChannels, 0));
    const auto numSamples = static_cast<juce::int64> (state.getProperty (customIRSamples, 0));
    const auto sampleRate = static_cast<double> (state.getProperty (customIRSampleRate, 44100.0));
    const auto* block = state.getProperty (customIR).getBinaryData();
    // A kept block wins over one in the tree; -1 means neither is there and fails the checks
    // below.
    const auto size = kept != nullptr    ? static_cast<juce::int64> (kept->size)
                      : block != nullptr ? static_cast<juce::int64> (block->getSize())
                                         : juce::int64{-1};

    // Bounds first, so the size product below cannot overflow on hostile values.
    if (size < 0 || numChannels < 1 || numChannels > 2 || numSamples > std::numeric_limits<int>::max() ||
        !BuiltInIR::isAcceptable (static_cast<int> (numChannels), numSamples, sampleRate) ||
        size != numChannels * numSamples * 4)
        return {};

    const auto checked = checkSamples (state, static_cast<int> (numSamples),
                                       [&]
                                       {
                                           Checksum checksum;
                                           if (kept == nullptr)
                                           {
                                               checksum.add (block->getData(), block->getSize());
                                               return checksum.sum;
                                           }
                                           // A piece at a time, each a whole number of
                                           // samples and of the encoding's 3-byte groups.
                                           constexpr size_t piece = 3 * 4 * 4096;
                                           juce::HeapBlock<char> bytes (piece);
                                           // The size was checked to be a multiple of 4, so a
                                           // shorter last piece still ends on a whole sample:
                                           // 48000 mono samples are 192000 bytes, three pieces of
                                           // 49152 and one of 44544.
                                           for (size_t first = 0; first < kept->size; first += piece)
                                           {
                                               const auto count = std::min (piece, kept->size - first);
                                               kept->decode (first, count, bytes.get());
                                               checksum.add (bytes.get(), count);
                                           }
                                           return checksum.sum;
                                       });
    if (!checked.whole)
        return {std::nullopt, true};

    Restored restored;
    restored.sampleRate = sampleRate;
    restored.name = nameOf (state);
    if (kept != nullptr)
    {
        // `kept` can be moved only now, because the checksum pass above read through it. The shape
        // goes along since the block itself knows just its byte count.
        restored.encoded = {std::move (kept), static_cast<int> (numChannels), static_cast<int> (numSamples),
                            checked.checksum};
        return {std::move (restored)};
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
    return {std::move (restored)};
}
} // namespace CustomIRState
