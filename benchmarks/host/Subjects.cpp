/*
 * Loads the plug-ins under comparison and brings each to a comparable state through the
 * framework's hosting classes. A Subject picks the plug-in format and the identifier to scan for;
 * create returns a stereo instance that is not yet prepared, and configure then selects a program
 * or restores a hand-written LV2 state. createConfigured runs these in the order they depend on,
 * with preparation in between. Failures come back as null or false with a message in error.
 */
#include "Subjects.h"

namespace
{
const char* lspUri = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo";
const char* x42Uri = "http://gareus.org/oss/lv2/zeroconvolv#Stereo";
const char* dragonflyUri = "https://github.com/michaelwillis/dragonfly-reverb";

const char* uriFor (Subject subject)
{
    switch (subject)
    {
    case Subject::lsp:
        return lspUri;
    case Subject::x42:
        return x42Uri;
    case Subject::dragonfly:
        return dragonflyUri;
    case Subject::vorlo:
        break;
    }
    return "";
}

// An LV2 state in the form the framework's LV2 host restores (a lilv preset):
// control-port values plus the properties the plug-in keeps in its state.
juce::String lv2State (const char* uri, const std::vector<std::pair<const char*, float>>& ports,
                       const juce::String& properties)
{
    juce::String ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "<urn:vorlo-bench:state>\n  a pset:Preset ;\n  lv2:appliesTo <" << uri << "> ;\n";
    // Each port ends in a semicolon, which keeps the subject open for more statements; the state
    // line closes it with a full stop and so has to come last. Values get three decimals: wet at
    // 1.0f is written as 1.000.
    for (const auto& [symbol, value] : ports)
        ttl << "  lv2:port [ lv2:symbol \"" << symbol << "\" ; pset:value " << juce::String (value, 3)
            << " ] ;\n";
    // The properties go in unescaped, so the caller supplies finished Turtle: a predicate and its
    // object, each in angle brackets.
    ttl << "  state:state [ " << properties << " ] .\n";
    return ttl;
}

void applyState (juce::AudioPluginInstance& instance, const juce::String& ttl)
{
    // The size passed on counts UTF-8 bytes, not characters, and the string has to outlive the
    // call that reads it.
    const auto utf8 = ttl.toStdString();
    instance.setStateInformation (utf8.data(), static_cast<int> (utf8.size()));
}
} // namespace

const char* subjectName (Subject subject)
{
    switch (subject)
    {
    case Subject::vorlo:
        return "vorlo";
    case Subject::lsp:
        return "lsp";
    case Subject::x42:
        return "x42";
    case Subject::dragonfly:
        return "dragonfly";
    }
    return "";
}

bool parseSubject (const juce::String& text, Subject& subject)
{
    // Matching is case-sensitive and goes through subjectName, so the names live in one place; a
    // new Subject has to join this list to be selectable. Without a match, subject keeps its old
    // value.
    for (auto candidate : {Subject::vorlo, Subject::lsp, Subject::x42, Subject::dragonfly})
    {
        if (text == subjectName (candidate))
        {
            subject = candidate;
            return true;
        }
    }
    return false;
}

PluginLoader::PluginLoader (juce::String vst3Bundle)
    : vorloBundle (vst3Bundle.isNotEmpty() ? vst3Bundle : juce::String (VORLO_VST3_BUNDLE))
{
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::create (Subject subject, double sampleRate,
                                                                 int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    juce::AudioPluginFormat* format = &lv2;

    if (subject == Subject::vorlo)
    {
        // A description has to be instantiated by the format that found it, so the pointer follows
        // the scan.
        format = &vst3;
        vst3.findAllTypesForFile (descriptions, vorloBundle);
    }
    else
    {
        lv2.findAllTypesForFile (descriptions, uriFor (subject));
    }

    if (descriptions.isEmpty())
    {
        error = juce::String ("plug-in not found: ") + subjectName (subject);
        return nullptr;
    }

    auto instance = format->createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    // One stereo bus each way, asked for while the instance is still unprepared, as layouts are to
    // be settled before prepareToPlay. A refusal destroys the instance.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    if (!instance->setBusesLayout (stereo))
    {
        error = juce::String (subjectName (subject)) + " refuses a stereo layout";
        return nullptr;
    }
    return instance;
}

bool configure (Subject subject, juce::AudioPluginInstance& instance, int program, const juce::File& ir,
                juce::String& error)
{
    // Vorlo and Dragonfly make no use of the response file, so callers may pass them one that does
    // not exist.
    if (subject != Subject::vorlo && subject != Subject::dragonfly && !ir.existsAsFile())
    {
        error = "missing response " + ir.getFullPathName();
        return false;
    }

    // The URL form escapes characters such as spaces, which a Turtle reference in angle brackets
    // may not contain.
    const auto path = "<" + juce::URL (ir).toString (false) + ">";

    switch (subject)
    {
    case Subject::vorlo:
        instance.setCurrentProgram (program);
        break;
    case Subject::lsp:
        // The file property as the plug-in's description declares it. Two
        // convolvers, left input with track 1 to the left output and right
        // input with track 2 to the right: the same true-stereo pairing Vorlo
        // uses; fully wet, no pre-delay.
        applyState (instance, lv2State (lspUri,
                                        {{"dry", 0.0f},
                                         {"wet", 1.0f},
                                         {"pd", 0.0f},
                                         {"cim0", -100.0f},
                                         {"csf0", 1.0f},
                                         {"cst0", 0.0f},
                                         {"com0", -100.0f},
                                         {"cim1", 100.0f},
                                         {"csf1", 1.0f},
                                         {"cst1", 1.0f},
                                         {"com1", 100.0f}},
                                        "<" + juce::String (lspUri) + "/ports#ifn0> " + path));
        break;
    case Subject::x42:
        // Unbuffered: the zero-latency mode that does all its work in the callback.
        applyState (instance, lv2State (x42Uri, {{"buffered", 0.0f}, {"dry", -60.0f}, {"wet", 0.0f}},
                                        "<http://gareus.org/oss/lv2/zeroconvolv#ir> " + path));
        break;
    case Subject::dragonfly:
        break;
    }
    // setStateInformation returns nothing, so true means the state was handed over, not that the
    // plug-in has finished loading the response.
    return true;
}

juce::MemoryBlock vorloHostState (const juce::ValueTree& vorloState)
{
    juce::MemoryBlock pluginData;
    // An invalid tree has no XML; pluginData then stays empty and the wrapper is still built.
    if (auto xml = vorloState.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, pluginData);

    juce::XmlElement hostState ("VST3PluginState");
    // This is the framework's own base64 variant, which starts with the byte count and a full
    // stop; its counterpart fromBase64Encoding reads it, a standard decoder does not.
    hostState.createNewChildElement ("IComponent")->addTextElement (pluginData.toBase64Encoding());

    juce::MemoryBlock hostData;
    juce::AudioProcessor::copyXmlToBinary (hostState, hostData);
    return hostData;
}

juce::String describeState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock data;
    instance.getStateInformation (data);
    juce::String text = data.toString();
    text << "\nparameters:\n";
    for (auto* parameter : instance.getParameters())
        text << "  " << parameter->getName (64) << " = " << parameter->getCurrentValueAsText() << "\n";
    text << "latency: " << instance.getLatencySamples() << "\n";
    return text;
}

std::unique_ptr<juce::AudioPluginInstance> createConfigured (PluginLoader& loader, Subject subject,
                                                             double rate, int block, int program,
                                                             const juce::File& ir, juce::String& error)
{
    auto instance = loader.create (subject, rate, block, error);
    if (instance == nullptr)
        return nullptr;
    // Sets what getSampleRate and getBlockSize report before prepareToPlay runs, as a host has to.
    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    if (!configure (subject, *instance, program, ir, error))
        return nullptr;
    return instance;
}
