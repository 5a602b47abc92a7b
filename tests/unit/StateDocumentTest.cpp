#include "state/StateDocument.h"
#include "state/CustomIRState.h"
#include "state/StateProperties.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::MemoryBlock frameworkWrite (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
    return block;
}

std::optional<juce::ValueTree> frameworkRead (const juce::MemoryBlock& block)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return std::nullopt;
    auto state = juce::ValueTree::fromXml (*xml);
    return state.isValid() ? std::optional<juce::ValueTree> (state) : std::nullopt;
}

juce::MemoryBlock noiseBytes (size_t bytes, int seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (bytes);
    for (size_t i = 0; i < bytes; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = static_cast<juce::uint8> (random.nextInt (256));
    return block;
}

// Documents as the processor writes them, and as earlier saves and hand edits
// leave them: every block length modulo 3 (the encoding's groups), attributes
// carried over from a restored document, text that looks like the encoded
// attribute inside another value, two blocks, none at all.
std::vector<std::pair<const char*, juce::ValueTree>> documents()
{
    const auto base = []
    {
        juce::ValueTree state ("VorloState");
        for (auto* id : {"wet", "predelay", "freeze"})
        {
            juce::ValueTree parameter ("PARAM");
            parameter.setProperty ("id", id, nullptr);
            parameter.setProperty ("value", 0.25, nullptr);
            state.appendChild (parameter, nullptr);
        }
        state.setProperty ("currentPreset", 3, nullptr);
        return state;
    };

    std::vector<std::pair<const char*, juce::ValueTree>> cases;
    auto builtIn = base();
    builtIn.setProperty ("currentIRIndex", 3, nullptr);
    builtIn.setProperty ("currentIRName", "AMBIANCE", nullptr);
    cases.emplace_back ("built-in response", builtIn);

    for (size_t bytes : {4u, 8u, 12u, 0u, 705600u})
    {
        auto custom = base();
        custom.setProperty ("currentIRIndex", -1, nullptr);
        custom.setProperty ("currentIRName", "MY \"ROOM\" <1> & 'more'", nullptr);
        custom.setProperty ("customIR", noiseBytes (bytes, static_cast<int> (bytes)), nullptr);
        custom.setProperty ("customIRChannels", 2, nullptr);
        cases.emplace_back (bytes == 705600u ? "custom stereo response" : "custom response, short block",
                            custom);
    }

    juce::ValueTree carried ("EarlierState");
    carried.setProperty ("customIR", noiseBytes (10, 1), nullptr);
    carried.setProperty ("note", " base64:customIR=\"0.\" ", nullptr);
    carried.setProperty ("base64:odd", "not a block", nullptr);
    carried.setProperty ("second", noiseBytes (301, 2), nullptr);
    carried.appendChild (juce::ValueTree ("PARAM").setProperty ("blob", noiseBytes (7, 3), nullptr), nullptr);
    cases.emplace_back ("carried attributes and two blocks", carried);
    return cases;
}
} // namespace

TEST (StateDocument, WritesTheFrameworksBytesAndReadsBackItsTree)
{
    for (const auto& [name, state] : documents())
    {
        const auto written = StateDocument::write (state);
        ASSERT_EQ (written, frameworkWrite (state)) << name;

        const auto read = StateDocument::read (written.getData(), static_cast<int> (written.getSize()));
        ASSERT_TRUE (read.has_value()) << name;
        EXPECT_TRUE (read->isEquivalentTo (state)) << name;

        // Kept encoded, the samples decode to the same bytes in any split (a
        // channel ends inside a group of the encoding) and write back unchanged.
        const auto kept = StateDocument::read (written.getData(), static_cast<int> (written.getSize()),
                                               StateProperties::customIR);
        ASSERT_TRUE (kept.has_value()) << name;
        const auto* block = state.getProperty (StateProperties::customIR).getBinaryData();
        ASSERT_EQ (kept->kept != nullptr, block != nullptr) << name;
        if (block == nullptr)
            continue;
        ASSERT_EQ (kept->kept->size, block->getSize()) << name;
        const auto size = block->getSize();
        for (const auto split : {size_t{0}, size / 2, size / 3 + 1, size})
        {
            std::vector<char> bytes (size + 1);
            kept->kept->decode (0, std::min (split, size), bytes.data());
            kept->kept->decode (std::min (split, size), size - std::min (split, size), bytes.data() + split);
            EXPECT_EQ (std::memcmp (bytes.data(), block->getData(), size), 0) << name << " split " << split;
        }
        EXPECT_EQ (StateDocument::write (kept->state, {{StateProperties::customIR, {}, kept->kept}}), written)
            << name;
    }
}

TEST (StateDocument, ReadsOddTextAsTheFrameworkDoes)
{
    juce::ValueTree state ("VorloState");
    state.setProperty ("currentIRIndex", -1, nullptr);
    state.setProperty ("customIR", noiseBytes (40, 4), nullptr);
    const auto text = frameworkWrite (state);
    const juce::String xml (static_cast<const char*> (text.getData()) + 8, text.getSize() - 9);
    const auto encoded = xml.fromFirstOccurrenceOf ("base64:customIR=\"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);

    // Variants the fast decoder leaves to the framework's own, more forgiving one
    // (it counts unknown characters as zero bits and tolerates text that runs on).
    const std::string zero (1, '\0');
    const std::string variants[] = {
        xml.replace (encoded, encoded.replaceSection (20, 1, ",")).toStdString(),
        xml.replace (encoded, encoded.replaceSection (encoded.length() - 2, 1, "/")).toStdString(),
        xml.replace (encoded, encoded + "ABCD").toStdString(),
        xml.replace ("base64:customIR=\"" + encoded + "\"", "base64:customIR='" + encoded + "'")
            .toStdString(),
        xml.replace ("<VorloState", "<!-- saved --><VorloState").toStdString(),
        xml.toStdString() + zero + "trailing bytes",
        xml.replace (encoded, "&#43;" + encoded.substring (1)).toStdString(),
        xml.replace (encoded, encoded.dropLastCharacters (1) + juce::String::fromUTF8 ("\xc3\xa9"))
            .toStdString(),
        // Bits past the block's end in the last character, which decoding ignores.
        xml.replace (encoded, encoded.dropLastCharacters (1) + "+").toStdString(),
    };

    size_t keptVariants = 0;
    for (const auto& variant : variants)
    {
        juce::MemoryBlock block;
        const juce::uint32 header[] = {
            juce::ByteOrder::swapIfBigEndian (0x21324356u),
            juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (variant.size()))};
        block.append (header, sizeof (header));
        block.append (variant.data(), variant.size());
        block.append (zero.data(), 1);

        const auto expected = frameworkRead (block);
        const auto read = StateDocument::read (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_EQ (read.has_value(), expected.has_value()) << variant.substr (0, 120);
        if (read.has_value())
        {
            EXPECT_TRUE (read->isEquivalentTo (*expected)) << variant.substr (0, 120);
        }

        // Keeping the samples encoded reads the same, and a save writes what the
        // framework would write for the tree it reads.
        auto kept = StateDocument::read (block.getData(), static_cast<int> (block.getSize()),
                                         StateProperties::customIR);
        ASSERT_EQ (kept.has_value(), expected.has_value()) << variant.substr (0, 120);
        if (!kept.has_value())
            continue;
        std::vector<StateDocument::ExternalBlock> external;
        if (kept->kept != nullptr)
        {
            ++keptVariants;
            juce::MemoryBlock samples (kept->kept->size);
            kept->kept->decode (0, samples.getSize(), samples.getData());
            EXPECT_EQ (samples, *expected->getProperty ("customIR").getBinaryData())
                << variant.substr (0, 120);
            external.push_back ({StateProperties::customIR, {}, kept->kept});
        }
        EXPECT_EQ (StateDocument::write (kept->state, external), frameworkWrite (*expected))
            << variant.substr (0, 120);
    }
    // The other quote, the text after the zero byte and the stray bits leave the
    // value in the plain form that can be kept.
    EXPECT_EQ (keptVariants, 3u);
}

TEST (StateDocument, ReadsBlocksLargerThanTheirTextAsEmpty)
{
    // The framework allocates the announced size first: a negative one threw out
    // of the restore into the host, a large one cost gigabytes, a text cut short
    // gave a block of zeros. Such a block reads as empty, in the root or a child,
    // and the rest of the document is kept.
    for (const juce::String announced : {"-4", "2000000000", "99999999999", "+40", " 40", "13"})
    {
        for (const auto& text :
             {"<VorloState currentPreset=\"2\" base64:customIR=\"" + announced + ".ABCDEFGHIJKLMNOP\"/>",
              "<VorloState currentPreset=\"2\"><PARAM base64:customIR=\"" + announced +
                  ".ABCDEFGHIJKLMNOP\"/></VorloState>"})
        {
            const auto bytes = static_cast<juce::uint32> (text.getNumBytesAsUTF8());
            const juce::uint32 header[] = {juce::ByteOrder::swapIfBigEndian (0x21324356u),
                                           juce::ByteOrder::swapIfBigEndian (bytes)};
            juce::MemoryBlock block (header, sizeof (header));
            block.append (text.toRawUTF8(), bytes);
            block.append ("\0", 1);

            const auto read = StateDocument::read (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_TRUE (read.has_value()) << text;
            EXPECT_EQ (static_cast<int> (read->getProperty ("currentPreset")), 2);
            const auto holder = read->getNumChildren() > 0 ? read->getChild (0) : *read;
            const auto* samples = holder.getProperty ("customIR").getBinaryData();
            ASSERT_NE (samples, nullptr) << text;
            EXPECT_EQ (samples->getSize(), 0u) << text;
        }
    }
}

TEST (StateDocument, RefusesWhatIsNoDocument)
{
    const auto good =
        StateDocument::write (juce::ValueTree ("VorloState").setProperty ("currentPreset", 1, nullptr));
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    auto notUtf8 = good;
    static_cast<char*> (notUtf8.getData())[20] = static_cast<char> (0xff);
    auto zeroLength = good;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    juce::MemoryBlock eightBytes (good.getData(), 8), notXml ("VC2!\x05\x00\x00\x00<<<>>", 13);

    for (const juce::MemoryBlock* block : {&wrongMagic, &notUtf8, &zeroLength, &eightBytes, &notXml})
        EXPECT_FALSE (
            StateDocument::read (block->getData(), static_cast<int> (block->getSize())).has_value());
    EXPECT_FALSE (StateDocument::read (nullptr, 0).has_value());
}

TEST (StateDocument, SamplesTakenFromTheBufferWriteTheSameDocument)
{
    // A channel's bytes rarely end on a whole group of the encoding, so the
    // second channel continues the first one's group.
    for (const auto& [channels, samples] : {std::pair{1, 1}, {2, 1}, {2, 2}, {2, 3}, {1, 88200}, {2, 88201}})
    {
        juce::AudioBuffer<float> ir (channels, samples);
        juce::Random random (samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                ir.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        juce::ValueTree copied ("VorloState"), described ("VorloState");
        for (auto* tree : {&copied, &described})
            tree->setProperty ("currentIRIndex", -1, nullptr);
        CustomIRState::write (copied, ir, 48000.0);
        const auto external = CustomIRState::describe (described, ir, 48000.0);

        EXPECT_EQ (StateDocument::write (described, external), frameworkWrite (copied))
            << channels << " x " << samples;
    }
}
