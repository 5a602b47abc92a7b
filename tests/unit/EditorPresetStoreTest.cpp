/*
 * Exercises saving, listing, loading, renaming and removing user presets as files, and the checks
 * between a file's bytes and a processor's state. A preset goes from a processor's state into a
 * file named after it and back into a processor, so the tests look at the file, the listed name
 * and the resulting state. The fixture's temporary folder is passed to the file calls, which keeps
 * them out of the user's real presets; the default folder's path is merely computed.
 */
#include "PluginProcessor.h"
#include "state/UserPresets.h"

#include <gtest/gtest.h>

namespace
{
// The path is chosen when the fixture is built, anew for each test, but the folder is not created
// here: the first save has to make it. TearDown also runs when a failed ASSERT ends a test early,
// so no presets are left behind.
class PresetStoreTest : public ::testing::Test
{
protected:
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("vorlo-presets", "");
};
} // namespace

TEST_F (PresetStoreTest, LivesInTheUsersDataFolder)
{
    // The environment belongs to the whole process, so the variable must be cleared again before
    // the test ends. The checks in between are EXPECTs, which let the test run on to that point
    // after a failure.
    setenv ("XDG_DATA_HOME", dir.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (UserPresets::defaultFolder(), dir.getChildFile ("Vorlo/Presets"));
    // A relative value is not a base directory; the default stands.
    setenv ("XDG_DATA_HOME", "relative/data", 1);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (UserPresets::defaultFolder(), home.getChildFile (".local/share/Vorlo/Presets"));
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (UserPresets::defaultFolder(), home.getChildFile (".local/share/Vorlo/Presets"));
}

// Any name a file can be named after is a preset's: the file's name escapes
// what a file name cannot hold, and the list shows the name as it was typed.
TEST_F (PresetStoreTest, AnyNameIsKeptAsTypedAndOnlyEmptyOrOverlongOnesAreRefused)
{
    VorloProcessor processor;
    struct Case
    {
        const char* name;
        const char* fileName; // the preset's file, without the extension; null: refused
    };
    // The escape is % and the character's two hex digits: / becomes %2F, and % itself becomes %25,
    // so a typed %2F cannot be confused with an escaped slash. A dot is escaped just at the start,
    // which turns .. into %2E. and leaves v1.2 alone. Spaces at either end are refused, not
    // trimmed.
    const Case cases[] = {
        {"Hall", "Hall"},
        {"Drums, Room", "Drums, Room"},
        {"Vox #2", "Vox #2"},
        {"Snare@Room", "Snare@Room"},
        {"what? *really*", "what? *really*"},
        {"a:b <c> |d| \"e\"", "a:b <c> |d| \"e\""},
        {"v1.2 Hall", "v1.2 Hall"},
        {"\xc3\x84rger", "\xc3\x84rger"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"50% wet", "50%25 wet"},
        {".hidden", "%2Ehidden"},
        {"..", "%2E."},
        {"tab\there", "tab%09here"},
        {"", nullptr},
        {"   ", nullptr},
        {" Hall", nullptr},
        {"Hall ", nullptr},
    };
    juce::StringArray saved;
    for (const auto& c : cases)
    {
        // The table holds UTF-8 bytes, and juce::String's plain char* constructor expects ASCII,
        // so the encoding has to be named.
        const auto name = juce::String (juce::CharPointer_UTF8 (c.name));
        SCOPED_TRACE (name);
        const auto result = UserPresets::save (processor, name, dir);
        EXPECT_EQ (result.wasOk(), c.fileName != nullptr) << result.getErrorMessage();
        if (c.fileName == nullptr)
            continue;
        EXPECT_TRUE (dir.getChildFile (juce::String (juce::CharPointer_UTF8 (c.fileName)) + ".vorlopreset")
                         .existsAsFile());
        EXPECT_TRUE (UserPresets::load (processor, name, dir).wasOk());
        saved.add (name);
    }
    // Comparing the whole list shows that escaped names are turned back, that refused ones left no
    // entry and that the order is the natural one.
    saved.sortNatural();
    EXPECT_EQ (UserPresets::names (dir), saved);

    // Up to the file system's 255 bytes, extension included.
    EXPECT_TRUE (UserPresets::checkName (juce::String::repeatedString ("x", 243)).wasOk());
    // The .vorlopreset extension takes 12 bytes: 243 + 12 is exactly 255, and 244 + 12 is one too
    // many.
    const auto tooLong = UserPresets::checkName (juce::String::repeatedString ("x", 244));
    EXPECT_TRUE (tooLong.failed());
    EXPECT_TRUE (tooLong.getErrorMessage().contains ("too long"));
    EXPECT_TRUE (UserPresets::checkName ("").getErrorMessage().contains ("needs a name"));
}

// A preset saved before names were escaped, with a % in its name, is listed
// and loads under that name.
TEST_F (PresetStoreTest, OlderPresetsWithAPercentSignStillLoad)
{
    VorloProcessor processor;
    ASSERT_TRUE (UserPresets::save (processor, "plain", dir).wasOk());
    // Saving as 50% would write 50%25.vorlopreset, so the unescaped file is made by moving another
    // one. No hex digits follow its %, which must therefore be read literally, and loading and
    // removing have to find this file as well.
    ASSERT_TRUE (UserPresets::fileFor (dir, "plain").moveFileTo (dir.getChildFile ("50%.vorlopreset")));
    EXPECT_EQ (UserPresets::names (dir), juce::StringArray{"50%"});
    EXPECT_TRUE (UserPresets::load (processor, "50%", dir).wasOk());
    EXPECT_TRUE (UserPresets::remove ("50%", dir).wasOk());
}

TEST_F (PresetStoreTest, SaveListRenameAndDelete)
{
    VorloProcessor processor;
    for (const auto* name : {"b", "A", "c 10", "c 9"})
        ASSERT_TRUE (UserPresets::save (processor, name, dir).wasOk()) << name;
    // Files with another extension must stay out of the list, which ignores case and sorts numbers
    // by value: c 9 comes before c 10.
    dir.getChildFile ("notes.txt").replaceWithText ("not a preset");
    EXPECT_EQ (UserPresets::names (dir), (juce::StringArray{"A", "b", "c 9", "c 10"}));

    // Saving under a taken name replaces that preset.
    processor.setCurrentProgram (4);
    ASSERT_TRUE (UserPresets::save (processor, "A", dir).wasOk());
    // Switching to program 0 first proves that the 4 read back comes from the file and not from
    // what the processor still held.
    processor.setCurrentProgram (0);
    ASSERT_TRUE (UserPresets::load (processor, "A", dir).wasOk());
    EXPECT_EQ (processor.getCurrentProgram(), 4);

    // A taken target, a target with a leading space and a missing source are each refused. A must
    // survive these attempts, because the next rename starts from it.
    EXPECT_TRUE (UserPresets::rename ("A", "b", dir).failed());
    EXPECT_TRUE (UserPresets::rename ("A", " y", dir).failed());
    EXPECT_TRUE (UserPresets::rename ("nope", "z", dir).failed());
    ASSERT_TRUE (UserPresets::rename ("A", "Alpha", dir).wasOk());
    ASSERT_TRUE (UserPresets::remove ("b", dir).wasOk());
    EXPECT_TRUE (UserPresets::remove ("b", dir).failed());
    EXPECT_EQ (UserPresets::names (dir), (juce::StringArray{"Alpha", "c 9", "c 10"}));
    EXPECT_TRUE (UserPresets::load (processor, "Alpha", dir).wasOk());
}

// A preset is the saved state itself, so a host's saved state and a preset are
// the same bytes, and every way a file can be wrong is refused before it is applied.
TEST_F (PresetStoreTest, FilesAreCheckedWholeBeforeTheyApply)
{
    VorloProcessor processor;
    juce::AudioBuffer<float> ir (2, 4800);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ir.setSample (ch, i, std::exp (-0.001f * (float)i) * (i % 7 == 0 ? 0.5f : -0.2f));
    // The buffer is passed without a move because its samples are compared with the restored ones
    // at the end. A custom IR makes the saved state carry audio besides parameter values.
    ASSERT_TRUE (processor.installCustomIR (ir, 48000.0, "MY ROOM"));
    ASSERT_TRUE (UserPresets::save (processor, "Mine", dir).wasOk());

    juce::MemoryBlock saved, state;
    UserPresets::fileFor (dir, "Mine").loadFileAsData (saved);
    processor.getStateInformation (state);
    EXPECT_EQ (saved, state);
    EXPECT_TRUE (UserPresets::check (saved).wasOk());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const auto withText = [] (const juce::String& s)
    { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // The XML case has the right root name but lacks the binary envelope that copyXmlToBinary
    // writes. The half file has its beginning intact, so a check of the first bytes alone would
    // not catch it.
    const Case cases[] = {
        {"empty", {}},
        {"cut in half", juce::MemoryBlock (saved.getData(), saved.getSize() / 2)},
        {"plain XML", withText ("<VorloState currentIRIndex=\"0\"/>")},
        {"random bytes", juce::MemoryBlock (4096, true)},
    };
    VorloProcessor other;
    // The target gets a program of its own first, so that a load which changes something before
    // failing shows up in the comparison below.
    other.setCurrentProgram (6);
    for (const auto& c : cases)
    {
        UserPresets::fileFor (dir, "Bad").replaceWithData (c.bytes.getData(), c.bytes.getSize());
        // The full state is taken on both sides of the load: a refused file must leave it the same
        // to the byte, and the error must name the preset.
        juce::MemoryBlock before, after;
        other.getStateInformation (before);
        const auto loaded = UserPresets::load (other, "Bad", dir);
        EXPECT_TRUE (loaded.failed()) << c.what;
        EXPECT_TRUE (loaded.getErrorMessage().contains ("Bad")) << c.what;
        other.getStateInformation (after);
        EXPECT_EQ (before, after) << c.what;
    }

    // Another plug-in's state in the same envelope.
    juce::ValueTree foreign ("OtherPluginState");
    // The envelope and the index property are in order here, which leaves the root's type as the
    // reason for refusal.
    foreign.setProperty ("currentIRIndex", 0, nullptr);
    juce::MemoryBlock foreignBytes;
    juce::AudioProcessor::copyXmlToBinary (*foreign.createXml(), foreignBytes);
    EXPECT_TRUE (UserPresets::check (foreignBytes).failed());

    // An IR index Vorlo does not have.
    auto tree = juce::ValueTree::fromXml (
        *juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize()));
    // The rest of this tree comes from a good state, so the index alone must be enough to refuse
    // it.
    tree.setProperty ("currentIRIndex", 42, nullptr);
    juce::MemoryBlock unknown;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), unknown);
    EXPECT_TRUE (UserPresets::check (unknown).failed());

    // The good one restores the IR with its samples.
    ASSERT_TRUE (UserPresets::load (other, "Mine", dir).wasOk());
    // Any IR rebuild the load left pending has to finish before irSource() is read.
    other.flushPendingIRRebuild();
    const auto source = other.irSource();
    EXPECT_EQ (source->name, "MY ROOM");
    ASSERT_EQ (source->buffer.getNumSamples(), ir.getNumSamples());
    // A step of 97 compares 50 of the 4800 samples. They must match exactly, so the state has to
    // store the audio without loss.
    for (int i = 0; i < ir.getNumSamples(); i += 97)
        EXPECT_EQ (source->buffer.getSample (1, i), ir.getSample (1, i));
}
