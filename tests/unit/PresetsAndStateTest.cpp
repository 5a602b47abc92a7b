/*
 * Drives whole processors through program changes, custom IRs, saves and restores, and checks the
 * values, IR and bytes they report afterwards. A saved state is handled either as raw bytes or as
 * the XML inside them, which a test can edit and wrap again, so that one attribute is damaged
 * while the rest stays valid. Where a restore must be refused, the processor first gets a known
 * program and wet value, and its saved bytes are compared before and after. That comparison relies
 * on two saves of an unchanged processor being identical.
 */
#include "Parameters.h"
#include "ProcessorProbe.h"
#include "state/UserPresets.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
juce::MemoryBlock saveState (VorloProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Opens the framework's binary envelope around a fresh save. The result is null if the envelope is
// not recognised, and it is a copy: editing it does not touch the processor.
std::unique_ptr<juce::XmlElement> stateXml (VorloProcessor& p)
{
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// The way back from stateXml: adds the framework's header and terminator to a document, so an
// edited one reaches the restore with a correct length.
juce::MemoryBlock envelope (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Restores through the host's entry point, which returns nothing. Tests that need the reason for a
// refusal call restoreState instead.
void restore (VorloProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// The seed is fixed, so the same shape gives the same samples on each call, between -1 and 1.
juce::AudioBuffer<float> noiseIR (int channels, int length)
{
    juce::Random random (5);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}
} // namespace

TEST (Programs, HostFacingProgramInterface)
{
    VorloProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 11);
    EXPECT_EQ (p.getProgramName (10), "EVERLASTING");
    EXPECT_EQ (p.getProgramName (11), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    // Renaming is accepted as a call but has no effect on the program's name.
    p.changeProgramName (3, "MINE");
    EXPECT_EQ (p.getProgramName (3), "AMBIANCE");

    p.setCurrentProgram (4);
    // The edit after the program change is the witness: if an out-of-range program were clamped or
    // program 4 loaded again, the program's own values would be written over 0.11.
    setParameter (p, VorloParams::wet, 0.11f);
    p.setCurrentProgram (11);
    p.setCurrentProgram (-2);
    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ (parameterValue (p, VorloParams::wet), 0.11f);
}

TEST (Programs, PresetValuesSnapToTheParameterSteps)
{
    struct Case
    {
        int program;
        const char* id;
        float expected;
    };
    const Case cases[] = {{0, VorloParams::gain, 2.43f}, {1, VorloParams::gain, 3.39f},
                          {4, VorloParams::lf, 88.0f},   {4, VorloParams::haas, 0.0f},
                          {9, VorloParams::lf, 173.0f},  {9, VorloParams::haas, 1.0f},
                          {7, VorloParams::hf, 7000.0f}, {10, VorloParams::decay, 30.0f}};
    VorloProcessor p;
    // One processor goes through all the rows, so haas has to be written both ways: 0 by program
    // 4, then 1 by program 9.
    for (const auto& c : cases)
    {
        p.loadPreset (c.program);
        EXPECT_NEAR (parameterValue (p, c.id), c.expected, 1e-4f) << c.id << " of program " << c.program;
    }
}

TEST (Programs, PresetSwitchesOffDirectionAndFreezeButKeepsNormalize)
{
    VorloProcessor p;
    // All three switches are set before the preset loads: direction and freeze to on, which it
    // must clear, and normalize to off, which it must leave alone. The custom IR has to give way
    // to the program's own.
    setParameter (p, VorloParams::direction, 1.0f);
    setParameter (p, VorloParams::freeze, 1.0f);
    setParameter (p, VorloParams::normalize, 0.0f);
    p.installCustomIR (noiseIR (1, 100), 48000.0, "MINE");

    p.loadPreset (2);
    EXPECT_EQ (parameterValue (p, VorloParams::direction), 0.0f);
    EXPECT_EQ (parameterValue (p, VorloParams::freeze), 0.0f);
    EXPECT_EQ (parameterValue (p, VorloParams::normalize), 0.0f);
    EXPECT_EQ (p.irSource()->index, 2);
    EXPECT_EQ (p.irSource()->name, "SPRING");
}

TEST (Programs, FreshInstancePlaysProgramZeroButRestoredOneKeepsItsValues)
{
    // Program 0 is in place from construction, before a host could listen to
    // (and later replay) the change.
    VorloProcessor fresh;
    EXPECT_NEAR (parameterValue (fresh, VorloParams::gain), 2.43f, 1e-4f);
    EXPECT_TRUE ((fresh.irSource() != nullptr));
    fresh.prepareToPlay (48000.0, 256);
    EXPECT_NEAR (parameterValue (fresh, VorloParams::gain), 2.43f, 1e-4f);
    EXPECT_EQ (fresh.irSource()->name, "SMALL ROOM");

    VorloProcessor source;
    source.loadPreset (6);
    // Changed after the preset was loaded, so a prepareToPlay that loaded program 6 again over the
    // restored values would be noticed.
    setParameter (source, VorloParams::wet, 0.2f);
    VorloProcessor restored;
    restore (restored, saveState (source));
    restored.prepareToPlay (48000.0, 256);
    EXPECT_FLOAT_EQ (parameterValue (restored, VorloParams::wet), 0.2f);
    EXPECT_EQ (restored.getCurrentProgram(), 6);
    EXPECT_EQ (restored.irSource()->name, "CONCERT HALL");
}

TEST (State, FreshPreparedInstanceSavesProgramZero)
{
    VorloProcessor p;
    p.prepareToPlay (44100.0, 512);
    const auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VorloState");
    // The default of -9 is no valid index, so a missing attribute fails here instead of passing as
    // program 0.
    EXPECT_EQ (xml->getIntAttribute ("currentPreset", -9), 0);
    EXPECT_EQ (xml->getIntAttribute ("currentIRIndex", -9), 0);
    EXPECT_EQ (xml->getStringAttribute ("currentIRName"), "SMALL ROOM");
    // A program's IR is saved by index and name only; its samples are not written.
    EXPECT_FALSE (xml->hasAttribute ("base64:customIR"));
    EXPECT_EQ (xml->getNumChildElements(), static_cast<int> (VorloParams::numParameters));

    const auto block = saveState (p);
    const auto* bytes = static_cast<const char*> (block.getData());
    // Read as little-endian bytes this is 56 43 32 21, the characters VC2! that open the envelope.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field counts the text alone: the total less eight bytes of header and one
    // terminating zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // The XML declaration is exactly 38 characters long and follows the header directly.
    EXPECT_EQ (juce::String (bytes + 8, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_FALSE (juce::String (bytes + 8).containsChar ('\n'));
}

TEST (State, CustomIRRoundTripsBitForBit)
{
    VorloProcessor source;
    const auto ir = noiseIR (2, 88200);
    ASSERT_TRUE (source.installCustomIR (ir, 44100.0, "MY PLATE"));
    setParameter (source, VorloParams::decay, 12.3f);

    const auto xml = stateXml (source);
    EXPECT_EQ (xml->getIntAttribute ("customIRChannels"), 2);
    EXPECT_EQ (xml->getIntAttribute ("customIRSamples"), 88200);
    // The framework's base64 text starts with the byte count and a dot: 2 channels of 88200
    // samples at 4 bytes each are 705600 bytes.
    EXPECT_TRUE (xml->getStringAttribute ("base64:customIR").startsWith ("705600."));

    const auto saved = saveState (source);
    VorloProcessor restored;
    restore (restored, saved);
    // An index of -1 marks an IR that belongs to no program.
    EXPECT_EQ (restored.irSource()->index, -1);
    EXPECT_EQ (restored.irSource()->name, "MY PLATE");
    EXPECT_EQ (restored.irSource()->sampleRate, 44100.0);
    EXPECT_EQ (restored.irSource()->numChannels(), 2);
    // The length is asked for before the rebuild has run; the buffer itself is checked only after
    // the flush below.
    EXPECT_EQ (restored.irSource()->numSamples(), 88200);
    EXPECT_NEAR (parameterValue (restored, VorloParams::decay), 12.3f, 1e-4f);

    // The samples are decoded by the rebuild the restore asked for; a save before
    // or after it gives back the document as it came.
    EXPECT_EQ (saveState (restored), saved);
    restored.flushPendingIRRebuild();
    ASSERT_EQ (restored.irSource()->buffer.getNumSamples(), 88200);
    // The bytes are compared, not the values, so no rounding on the way through the document is
    // tolerated.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (restored.irSource()->buffer.getReadPointer (c), ir.getReadPointer (c),
                                88200 * sizeof (float)),
                   0);
    EXPECT_EQ (saveState (restored), saved);

    // A program chosen afterwards must not drag the old IR's samples into
    // every later save.
    restored.setCurrentProgram (2);
    const auto program = stateXml (restored);
    EXPECT_FALSE (program->hasAttribute ("base64:customIR"));
    EXPECT_FALSE (program->hasAttribute ("customIRSamples"));
}

TEST (State, InconsistentDocumentsFallBackToTheProgramsIR)
{
    VorloProcessor source;
    // Program 3 is loaded before the custom IR is installed, so the document names both. When the
    // custom IR cannot be used, the restore falls back to program 3's IR, AMBIANCE.
    source.loadPreset (3);
    source.installCustomIR (noiseIR (1, 1000), 48000.0, "ROOM TONE");
    const auto good = stateXml (source);

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        int expectedIndex;
        const char* expectedName;
    };
    // Each edit breaks one thing. A count of 999 disagrees with the 1000 samples stored, so the
    // custom IR is dropped; a missing name alone does not drop it, and it is given the name CUSTOM
    // IR.
    const Case cases[] = {
        {"one sample off", [] (auto& x) { x.setAttribute ("customIRSamples", 999); }, 3, "AMBIANCE"},
        {"three channels", [] (auto& x) { x.setAttribute ("customIRChannels", 3); }, 3, "AMBIANCE"},
        {"no samples", [] (auto& x) { x.removeAttribute ("base64:customIR"); }, 3, "AMBIANCE"},
        {"zero rate", [] (auto& x) { x.setAttribute ("customIRSampleRate", 0); }, 3, "AMBIANCE"},
        {"no index", [] (auto& x) { x.removeAttribute ("currentIRIndex"); }, 3, "AMBIANCE"},
        {"index 12", [] (auto& x) { x.setAttribute ("currentIRIndex", 12); }, 3, "AMBIANCE"},
        {"no name", [] (auto& x) { x.removeAttribute ("currentIRName"); }, -1, "CUSTOM IR"},
        {"program 99",
         [] (auto& x)
         {
             // Program 99 is limited to the last one, 10. The IR index is spoiled as well, so the
             // IR has to come from the limited program and shows which one that was.
             x.setAttribute ("currentPreset", 99);
             x.setAttribute ("currentIRIndex", 42);
         },
         10, "EVERLASTING"},
        {"program -5",
         [] (auto& x)
         {
             // The same at the lower end: -5 is limited to program 0.
             x.setAttribute ("currentPreset", -5);
             x.setAttribute ("currentIRIndex", 42);
         },
         0, "SMALL ROOM"},
    };

    for (const auto& c : cases)
    {
        // Each case edits its own copy, so no damage carries over to the next.
        auto xml = std::make_unique<juce::XmlElement> (*good);
        c.edit (*xml);
        VorloProcessor p;
        restore (p, envelope (*xml));
        EXPECT_EQ (p.irSource()->index, c.expectedIndex) << c.what;
        EXPECT_EQ (p.irSource()->name, c.expectedName) << c.what;
    }
}

TEST (State, InvalidEnvelopesChangeNothing)
{
    VorloProcessor p;
    p.loadPreset (5);
    setParameter (p, VorloParams::wet, 0.33f);
    const auto before = saveState (p);

    // Four ways to spoil the envelope: a wrong first byte, a header with no text after it, a
    // correct header whose five bytes are not XML, and a length field of zero before an otherwise
    // whole document.
    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock eightBytes (before.getData(), 8);
    // The length is given explicitly because the literal contains zero bytes: 8 of header and 5 of
    // text.
    juce::MemoryBlock garbage ("VC2!\x05\x00\x00\x00<<<>>", 13);
    juce::MemoryBlock zeroLength (before.getData(), before.getSize());
    // Bytes 4 to 7 hold the length of the text.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    for (const juce::MemoryBlock* block : {&wrongMagic, &eightBytes, &garbage, &zeroLength})
    {
        restore (p, *block);
        EXPECT_EQ (p.getCurrentProgram(), 5);
        EXPECT_FLOAT_EQ (parameterValue (p, VorloParams::wet), 0.33f);
        EXPECT_EQ (p.irSource()->name, "TUNNEL");
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (p), before);
}

TEST (State, AStateWithAnUnusableValueIsRefusedWhole)
{
    // A damaged project: a value that is not a number would put 0, NaN or
    // infinity on the audio thread or play something other than what was
    // saved, so the whole state is refused with the reason and nothing changes.
    VorloProcessor source;
    source.loadPreset (8);
    const auto good = stateXml (source);
    // Besides plain words, these cover numbers too large for any float, an empty text, and one
    // that starts as a number but goes on with a letter.
    const std::pair<const char*, const char*> unusable[] = {
        {VorloParams::wet, "nan"},     {VorloParams::gain, "inf"}, {VorloParams::decay, "-1e999"},
        {VorloParams::shimmer, "abc"}, {VorloParams::delay, ""},   {VorloParams::hf, "1e999"},
        {VorloParams::tail, "0.5x"}};
    for (const auto& [id, text] : unusable)
    {
        SCOPED_TRACE (juce::String (id) + " = \"" + text + "\"");
        auto damaged = std::make_unique<juce::XmlElement> (*good);
        // Only the entry with this id is changed, so the refusal must come from that single value
        // among otherwise good ones.
        for (auto* child : damaged->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value", text);

        VorloProcessor p;
        // Program 5 and this wet value differ from what the document holds, so a restore that
        // applied some values before it met the bad one would change the saved bytes.
        p.loadPreset (5);
        setParameter (p, VorloParams::wet, 0.33f);
        const auto before = saveState (p);
        const auto block = envelope (*damaged);
        const auto result = p.restoreState (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (result.getErrorMessage(),
                   juce::String ("The value saved for \"") + id + "\" is not a number: \"" + text + "\"");
        EXPECT_EQ (saveState (p), before);
        // As a user's preset, the same.
        EXPECT_EQ (UserPresets::check (block).getErrorMessage(), result.getErrorMessage());

        // The same document with the value mended is restored.
        for (auto* child : damaged->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value",
                                     good->getChildByAttribute ("id", id)->getStringAttribute ("value"));
        damaged->setTagName ("EarlierProductState"); // the document's name is not checked
        const auto mended = envelope (*damaged);
        EXPECT_TRUE (p.restoreState (mended.getData(), static_cast<int> (mended.getSize())).wasOk());
        EXPECT_EQ (p.getCurrentProgram(), 8);
    }
}

// Eight characters of a custom IR's samples changed, as a damaged disk or a
// careless edit leaves them: the checksum saved beside the samples refuses the
// state. States saved before there was a checksum, or whose checksum a build
// without it carried over to another IR, load as they always did.
TEST (State, ACustomIRWhoseSamplesWereDamagedIsRefusedWhole)
{
    VorloProcessor source;
    const auto ir = noiseIR (2, 48000);
    ASSERT_TRUE (source.installCustomIR (ir, 48000.0, "MY PLATE"));
    const auto good = stateXml (source);
    ASSERT_TRUE (good->hasAttribute ("customIRChecksum"));

    auto samples = good->getStringAttribute ("base64:customIR");
    const auto middle = samples.length() / 2;
    auto damagedSamples = samples.substring (0, middle);
    // Each new character is sure to differ from the old: A becomes B, anything else becomes A. The
    // text keeps its length, so the sample count still agrees and only the checksum can tell.
    for (int i = 0; i < 8; ++i)
        damagedSamples += samples[middle + i] == 'A' ? "B" : "A";
    damagedSamples += samples.substring (middle + 8);

    // The checksum attribute has three parts between colons, the last being the IR's name. In the
    // refused rows the second and third parts agree with this IR, so its samples are held to the
    // first. A row with 24000 and OTHER ROOM describes a different IR, so the checksum is not
    // applied and even damaged samples load.
    const struct
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        bool refused;
    } cases[] = {
        {"samples damaged", [&] (auto& x) { x.setAttribute ("base64:customIR", damagedSamples); }, true},
        {"checksum damaged", [] (auto& x) { x.setAttribute ("customIRChecksum", "zz:48000:MY PLATE"); },
         true},
        {"checksum of other samples",
         [] (auto& x) { x.setAttribute ("customIRChecksum", "123abc:48000:MY PLATE"); }, true},
        {"saved before the checksum, samples damaged",
         [&] (auto& x)
         {
             x.setAttribute ("base64:customIR", damagedSamples);
             // With no checksum to compare, the damage goes unnoticed and the state loads.
             x.removeAttribute ("customIRChecksum");
         },
         false},
        {"checksum left from another IR by an earlier build",
         [&] (auto& x)
         {
             x.setAttribute ("base64:customIR", damagedSamples);
             x.setAttribute ("customIRChecksum", "123abc:24000:OTHER ROOM");
         },
         false},
        {"whole", [] (auto&) {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto xml = std::make_unique<juce::XmlElement> (*good);
        c.edit (*xml);
        const auto block = envelope (*xml);

        VorloProcessor p;
        p.loadPreset (5);
        setParameter (p, VorloParams::wet, 0.33f);
        const auto before = saveState (p);
        const auto result = p.restoreState (block.getData(), static_cast<int> (block.getSize()));
        // Compared for the accepted rows as well, where both messages must be empty.
        EXPECT_EQ (UserPresets::check (block).getErrorMessage(), result.getErrorMessage());
        if (c.refused)
        {
            EXPECT_EQ (result.getErrorMessage(),
                       "The custom IR's samples are damaged: they do not match their checksum");
            EXPECT_EQ (saveState (p), before);
            EXPECT_EQ (p.irSource()->name, "TUNNEL");
        }
        else
        {
            EXPECT_TRUE (result.wasOk());
            EXPECT_EQ (p.irSource()->name, "MY PLATE");
        }
    }
}

TEST (State, MalformedTextIsIgnoredInsteadOfHangingTheParser)
{
    // Found by fuzzing: a saved state whose document carries invalid UTF-8 sent the
    // framework's XML parser into an endless loop, freezing the host on load.
    juce::MemoryBlock damaged;
    // An assertion, because without the file the restore would get an empty block and the test
    // would pass without trying anything.
    ASSERT_TRUE (
        juce::File (VORLO_TEST_DATA_DIR).getChildFile ("state-malformed-utf8.bin").loadFileAsData (damaged));

    VorloProcessor p;
    p.loadPreset (6);
    setParameter (p, VorloParams::wet, 0.41f);
    const auto before = saveState (p);
    restore (p, damaged);
    EXPECT_EQ (saveState (p), before);

    // Bytes after the declared document are no part of it: a valid document
    // followed by stray bytes (not UTF-8) is restored.
    VorloProcessor source;
    source.loadPreset (2);
    setParameter (source, VorloParams::wet, 0.27f);
    auto padded = saveState (source);
    // The length in the header is left as it was, so these three bytes lie outside the text it
    // declares.
    padded.append ("\xff\xfe\x80", 3);
    restore (p, padded);
    EXPECT_EQ (p.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ (parameterValue (p, VorloParams::wet), 0.27f);
}

TEST (State, RestoreSetsEveryRawValueToTheSavedOne)
{
    // A host may leave any raw value on a parameter, switches included; after a
    // restore each must read back exactly what was saved, even where the raw
    // value rounds to the same switch position.
    VorloProcessor source;
    source.loadPreset (3);
    const auto saved = saveState (source);

    VorloProcessor p;
    juce::Random random (11);
    // Every parameter is moved first, so one that the restore passed over would keep a random
    // value and fail the comparison below.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    // Values between the two ends of a switch: 0.13 and 0.28 lie nearer to off, 0.6 nearer to on.
    // A restore that compared switch positions could take such a value for the saved one and leave
    // it in place.
    p.apvts.getParameter (VorloParams::freeze)->setValueNotifyingHost (0.13f);
    p.apvts.getParameter (VorloParams::direction)->setValueNotifyingHost (0.28f);
    p.apvts.getParameter (VorloParams::normalize)->setValueNotifyingHost (0.6f);
    restore (p, saved);

    // The normalised values are compared exactly, not the positions they round to.
    for (auto* id : VorloParams::hostOrder)
        EXPECT_EQ (p.apvts.getParameter (id)->getValue(), source.apvts.getParameter (id)->getValue()) << id;
}
