// Finds Vorlo the way a DAW's plug-in scan does, through the framework's
// default search locations only, and plays a block through what it found.
// Used by scripts/package-check.sh on the installed package: it exits 0 only
// when each format finds exactly one Vorlo, the VST3 at the given bundle, and
// both load and process. (An LV2 plug-in is known by its URI, not its bundle;
// lv2info names the bundle.)
//
// usage: vorlo_plugin_scan EXPECTED_VST3_BUNDLE

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
bool playBlock (juce::AudioPluginFormat& format, const juce::PluginDescription& description)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
    if (instance == nullptr)
    {
        std::cerr << "cannot load " << description.fileOrIdentifier << ": " << error << "\n";
        return false;
    }

    instance->setPlayConfigDetails (2, 2, rate, blockSize);
    instance->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float energy = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance->processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            energy += buffer.getRMSLevel (channel, 0, blockSize);
    }
    instance->releaseResources();

    if (!std::isfinite (energy) || energy <= 0.0f)
    {
        std::cerr << description.fileOrIdentifier << " played silence or garbage\n";
        return false;
    }
    return true;
}

// Every Vorlo the format's own scan finds; true when there is exactly one, at
// `expected` unless that is empty, and it plays.
bool scan (juce::AudioPluginFormat& format, const juce::String& expected)
{
    const auto where = format.getDefaultLocationsToSearch();
    int found = 0;
    bool ok = true;
    for (const auto& identifier : format.searchPathsForPlugins (where, true, false))
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, identifier);
        for (const auto* description : descriptions)
        {
            if (description->name != "Vorlo")
                continue;
            ++found;
            std::cout << format.getName() << ": " << description->name << " " << description->version
                      << " by " << description->manufacturerName << " at " << description->fileOrIdentifier
                      << "\n";
            if (expected.isNotEmpty() && juce::File (description->fileOrIdentifier) != juce::File (expected))
            {
                std::cerr << "expected it at " << expected << "\n";
                ok = false;
            }
            ok = playBlock (format, *description) && ok;
        }
    }
    if (found != 1)
        std::cerr << format.getName() << ": found " << found << " Vorlo plug-ins in " << where.toString()
                  << ", expected one\n";
    return ok && found == 1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vorlo_plugin_scan EXPECTED_VST3_BUNDLE\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceSystem;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const auto vst3Ok = scan (vst3, argv[1]);
    const auto lv2Ok = scan (lv2, {});
    return vst3Ok && lv2Ok ? 0 : 1;
}
