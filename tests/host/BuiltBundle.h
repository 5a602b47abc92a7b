// Finding the plug-in this build tree made, the way a host finds it, for every
// test that loads the built bundles.

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The bundle a format's plug-in lives in: the VST3 folder, or the LV2 one.
inline juce::File builtBundleOf (const juce::String& formatName)
{
    return juce::File (formatName == "VST3" ? VORLO_VST3_BUNDLE : VORLO_LV2_BUNDLE);
}

// The one description of the built Vorlo in `format`, or why there is none. The
// framework's LV2 host knows only plug-ins a scan has seen, so the LV2 bundle's
// folder is scanned first and the plug-in then picked by its URI.
// `lv2Uri` picks one of the LV2 bundle's plug-ins.
inline juce::String findBuiltVorlo (juce::AudioPluginFormat& format, juce::PluginDescription& description,
                                    const juce::String& lv2Uri = VORLO_LV2_URI)
{
    const auto bundle = builtBundleOf (format.getName());
    juce::OwnedArray<juce::PluginDescription> found;
    if (format.getName() == "VST3")
    {
        if (!bundle.isDirectory())
            return "VST3 bundle not built at " + bundle.getFullPathName();
        format.findAllTypesForFile (found, bundle.getFullPathName());
    }
    else
    {
        if (!bundle.getChildFile ("manifest.ttl").existsAsFile())
            return "LV2 bundle without manifest at " + bundle.getFullPathName();
        const auto uris = format.searchPathsForPlugins (
            juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        if (!uris.contains (lv2Uri))
            return "no plug-in " + lv2Uri + " in the LV2 bundle";
        format.findAllTypesForFile (found, lv2Uri);
    }
    if (found.size() != 1)
        return format.getName() + ": " + juce::String (found.size()) +
               " plug-ins found where the bundle holds one";
    description = *found[0];
    return {};
}
