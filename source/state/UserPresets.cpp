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
constexpr int longestName = 64;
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
        result.add (file.getFileNameWithoutExtension());
    result.sortNatural();
    return result;
}

juce::Result checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name");
    if (name != name.trim())
        return juce::Result::fail ("A preset's name cannot start or end with a space");
    if (name.length() > longestName)
        return juce::Result::fail ("A preset's name is at most " + juce::String (longestName) +
                                   " characters");
    if (juce::File::createLegalFileName (name) != name || name.startsWithChar ('.'))
        return juce::Result::fail (
            "A preset's name cannot hold any of . / \\ : * ? \" < > | at its start or in it");
    return juce::Result::ok();
}

juce::File fileFor (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + fileExtension);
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
