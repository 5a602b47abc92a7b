#include "UserPresets.h"

#include "FactoryPresets.h"
#include "state/SavedState.h"
#include "state/StateDocument.h"
#include "state/StateProperties.h"

namespace
{
// Twice a minute of 96 kHz stereo in the document's encoding, with room to spare:
// anything larger is not a preset of ours, and reading it would only take memory.
constexpr juce::int64 largestPresetBytes = 256 * 1024 * 1024;
// The longest file name Linux file systems hold, in bytes.
constexpr size_t longestFileName = 255;

// A preset's file is named after it. The few characters a file name cannot
// hold (a slash; a leading dot would hide the file), the escape itself, a
// backslash and control characters are written as %XX; every other name is its
// file's name as it always was.
bool needsEscape (juce::juce_wchar c, bool first)
{
    return c == '%' || c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (first && c == '.');
}

juce::String escape (const juce::String& name)
{
    juce::String escaped;
    bool first = true;
    for (auto p = name.getCharPointer(); !p.isEmpty(); first = false)
    {
        const auto c = p.getAndAdvance();
        escaped += needsEscape (c, first)
                       ? "%" + juce::String::toHexString ((int)c).paddedLeft ('0', 2).toUpperCase()
                       : juce::String::charToString (c);
    }
    return escaped;
}

// The name a file stands for: only the escapes `escape` writes are read
// back, so an older preset whose name holds a % keeps it.
juce::String unescape (const juce::String& fileName)
{
    juce::String name;
    const auto n = fileName.length();
    for (int i = 0; i < n; ++i)
    {
        const auto c = fileName[i];
        if (c == '%' && i + 2 < n && juce::CharacterFunctions::getHexDigitValue (fileName[i + 1]) >= 0 &&
            juce::CharacterFunctions::getHexDigitValue (fileName[i + 2]) >= 0)
        {
            const auto code = (juce::juce_wchar)fileName.substring (i + 1, i + 3).getHexValue32();
            if (needsEscape (code, name.isEmpty()))
            {
                name += juce::String::charToString (code);
                i += 2;
                continue;
            }
        }
        name += juce::String::charToString (c);
    }
    return name;
}
} // namespace

namespace UserPresets
{
juce::File xdgFolder (const char* variable, const char* defaultBelowHome)
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable (variable, {});
    return juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                  .getChildFile (defaultBelowHome);
}

juce::File defaultFolder()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share").getChildFile ("Vorlo").getChildFile ("Presets");
}

juce::StringArray names (const juce::File& folder)
{
    juce::StringArray result;
    for (const auto& file :
         folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        result.add (unescape (file.getFileNameWithoutExtension()));
    result.sortNatural();
    return result;
}

juce::Result checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name");
    if (name != name.trim())
        return juce::Result::fail ("A preset's name cannot start or end with a space");
    if ((escape (name) + fileExtension).getNumBytesAsUTF8() > longestFileName)
        return juce::Result::fail ("A preset's name is too long for a file name (" +
                                   juce::String ((int)longestFileName) + " bytes with its extension)");
    return juce::Result::ok();
}

juce::File fileFor (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (escape (name) + fileExtension);
    // A preset saved before names were escaped keeps a % as it is.
    if (name.containsChar ('%') && !file.exists() && unescape (name) == name)
        if (const auto older = folder.getChildFile (name + fileExtension); older.existsAsFile())
            return older;
    return file;
}

juce::Result save (juce::AudioProcessor& processor, const juce::String& name, const juce::File& folder)
{
    if (auto named = checkName (name); named.failed())
        return named;
    if (auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("Cannot make the presets folder " + folder.getFullPathName() + ": " +
                                   made.getErrorMessage());

    juce::MemoryBlock document;
    processor.getStateInformation (document);

    const auto target = fileFor (folder, name);
    juce::TemporaryFile temporary (target);
    if (!temporary.getFile().replaceWithData (document.getData(), document.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot write " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result check (const juce::MemoryBlock& document)
{
    const auto state = StateDocument::read (document.getData(), (int)document.getSize());
    if (!state.has_value() || !state->hasType (StateProperties::type))
        return juce::Result::fail ("Not a Vorlo preset, or a damaged one");

    if (!state->hasProperty (StateProperties::currentIRIndex))
        return juce::Result::fail ("The preset names no response");
    const auto index = (int)state->getProperty (StateProperties::currentIRIndex);
    if (index != -1 && (index < 0 || index >= kNumPresets))
        return juce::Result::fail ("The preset names a response Vorlo does not have");
    const auto checked = SavedState::check (*state);
    if (checked.result.failed())
        return checked.result;
    if (checked.namesCustomIR && !checked.customIR.has_value())
        return juce::Result::fail ("The preset's own response is damaged");
    return juce::Result::ok();
}

juce::Result load (juce::AudioProcessor& processor, const juce::String& name, const juce::File& folder)
{
    const auto file = fileFor (folder, name);
    if (!file.existsAsFile())
        return juce::Result::fail ("There is no preset \"" + name + "\"");
    if (file.getSize() > largestPresetBytes)
        return juce::Result::fail ("\"" + name + "\" is too large to be a Vorlo preset");

    juce::MemoryBlock document;
    if (!file.loadFileAsData (document))
        return juce::Result::fail ("Cannot read " + file.getFullPathName());
    if (auto checked = check (document); checked.failed())
        return juce::Result::fail ("\"" + name + "\": " + checked.getErrorMessage());

    processor.setStateInformation (document.getData(), (int)document.getSize());
    return juce::Result::ok();
}

juce::Result rename (const juce::String& from, const juce::String& to, const juce::File& folder)
{
    if (auto named = checkName (to); named.failed())
        return named;
    const auto source = fileFor (folder, from);
    const auto target = fileFor (folder, to);
    if (!source.existsAsFile())
        return juce::Result::fail ("There is no preset \"" + from + "\"");
    // The same name in another case is the same file on some systems.
    if (target.existsAsFile() && !from.equalsIgnoreCase (to))
        return juce::Result::fail ("There is already a preset \"" + to + "\"");
    if (!source.moveFileTo (target))
        return juce::Result::fail ("Cannot rename \"" + from + "\"");
    return juce::Result::ok();
}

juce::Result remove (const juce::String& name, const juce::File& folder)
{
    const auto file = fileFor (folder, name);
    if (!file.existsAsFile())
        return juce::Result::fail ("There is no preset \"" + name + "\"");
    if (!file.deleteFile())
        return juce::Result::fail ("Cannot delete \"" + name + "\"");
    return juce::Result::ok();
}
} // namespace UserPresets
