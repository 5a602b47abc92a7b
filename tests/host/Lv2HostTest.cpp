// A minimal LV2 host written against lilv and the LV2 headers alone, as hosts
// other than Ardour are: it instantiates the built bundle with the features and
// options those hosts pass (or leave out), runs it, and reads its metadata and
// presets the way a host's plug-in list and preset menu do.

#include "FactoryPresets.h"
#include "Parameters.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
// The SDK's own inline helpers declare their loop variables in a way newer
// compilers flag; that is its code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map mapFeatureData{this, [] (LV2_URID_Map_Handle self, const char* uri)
                                { return static_cast<UridMap*> (self)->map (uri); }};
    LV2_Feature mapFeature{LV2_URID__map, &mapFeatureData};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// One world for the whole file: lilv reads the bundle once.
struct World
{
    World()
    {
        Node bundle{lilv_new_file_uri (world, nullptr, VORLO_LV2_BUNDLE "/")};
        lilv_world_load_bundle (world, bundle.get());
        plugin = find (VORLO_LV2_URI);
        ports = find (VORLO_LV2_PORTS_URI);
    }
    ~World() { lilv_world_free (world); }

    Node uri (const char* text) const { return Node{lilv_new_uri (world, text)}; }

    const LilvPlugin* find (const char* text) const
    {
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri (text).get());
        // lilv reads the plug-in's own description when first asked about it.
        if (found != nullptr)
            Node{lilv_plugin_get_name (found)};
        return found;
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr; // parameters as patch properties, with the editor
    const LilvPlugin* ports = nullptr;  // the same with one control port per parameter
};

World& world()
{
    static World instance;
    return instance;
}

// An atom sequence buffer as a host hands it to an event port.
struct Sequence
{
    explicit Sequence (LV2_URID sequenceType) : type (sequenceType) {}

    void makeEmptyInput()
    {
        header()->atom.type = type;
        header()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        header()->body = {};
    }

    void makeEmptyOutput (LV2_URID chunkType)
    {
        header()->atom.type = chunkType;
        header()->atom.size = static_cast<uint32_t> (storage.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    }

    LV2_Atom_Sequence* header() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }

    LV2_URID type;
    std::vector<uint64_t> storage = std::vector<uint64_t> (8192);
};

// How a host states the largest block it will send.
enum class Stated
{
    int32,
    int64AsInt, // Audacity: an atom:Int whose size is 8
    int64AsLong,
    asFloat,
    zero,
    nothing,    // the options feature, without a block length in it
    noOptions,  // no options feature at all
    noFeatures, // lv2apply: no URID map, no options
};

struct Shape
{
    const char* name;
    Stated stated;
    int statedBlock;
    int longestBlock; // what the host then sends, at most
};

std::ostream& operator<< (std::ostream& out, const Shape& shape)
{
    return out << shape.name;
}

class Host
{
public:
    explicit Host (const Shape& shape, const LilvPlugin* pluginToLoad = world().plugin)
        : plugin (pluginToLoad)
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        const auto longType = urids.map (LV2_ATOM__Long);
        const auto floatType = urids.map (LV2_ATOM__Float);
        const auto maxBlock = urids.map (LV2_BUF_SIZE__maxBlockLength);
        blockAsInt = shape.statedBlock;
        blockAsLong = shape.statedBlock;
        blockAsFloat = static_cast<float> (shape.statedBlock);

        const auto option = [&] (uint32_t size, LV2_URID type, const void* value) {
            options.push_back ({LV2_OPTIONS_INSTANCE, 0, maxBlock, size, type, value});
        };
        switch (shape.stated)
        {
        case Stated::int32:
            option (4, intType, &blockAsInt);
            break;
        case Stated::int64AsInt:
            option (8, intType, &blockAsLong);
            break;
        case Stated::int64AsLong:
            option (8, longType, &blockAsLong);
            break;
        case Stated::asFloat:
            option (4, floatType, &blockAsFloat);
            break;
        case Stated::zero:
            blockAsInt = 0;
            option (4, intType, &blockAsInt);
            break;
        case Stated::nothing:
        case Stated::noOptions:
        case Stated::noFeatures:
            break;
        }
        options.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

        optionsFeature.data = options.data();
        if (shape.stated != Stated::noFeatures)
        {
            features.push_back (&urids.mapFeature);
            features.push_back (&boundedBlockLength);
            if (shape.stated != Stated::noOptions)
                features.push_back (&optionsFeature);
        }
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, kRate, features.data());
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Connects the audio ports, the event ports unless the host is one that
    // handles only audio and control ports, and the control ports that are not
    // optional (all of them with `optionalControls`), each holding its default.
    // The instance is activated at the first run, after what the test set
    // beforehand, as lv2apply, GStreamer and Audacity set the ports first.
    void connect (bool eventPorts, bool optionalControls = false)
    {
        const auto audioClass = world().uri (LV2_CORE__AudioPort);
        const auto inputClass = world().uri (LV2_CORE__InputPort);
        const auto atomClass = world().uri (LV2_ATOM__AtomPort);
        const auto optional = world().uri (LV2_CORE__connectionOptional);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass.get());
            if (lilv_port_is_a (plugin, port, audioClass.get()))
            {
                auto& buffers = input ? inputs : outputs;
                buffers.emplace_back (65536, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
            }
            else if (lilv_port_is_a (world().plugin, port, atomClass.get()))
            {
                lilv_instance_connect_port (
                    instance, i, eventPorts ? (input ? events.header() : replies.header()) : nullptr);
            }
            else if (optionalControls || !lilv_port_has_property (plugin, port, optional.get()))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
                controlIndex[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;
            }
            else
            {
                // The optional control ports: latency, free-wheeling, enabled.
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }
    }

    // The value a connected control port holds, by symbol.
    float& control (const std::string& symbol)
    {
        const auto found = controlIndex.find (symbol);
        EXPECT_NE (found, controlIndex.end()) << "no control port " << symbol;
        return found != controlIndex.end() ? controls[found->second] : scratch;
    }

    // Queues a parameter change for the next run, as a host sends it to the
    // plug-in whose parameters are patch properties.
    void sendValue (const char* id, float value) { pendingValues.emplace_back (id, value); }

    // The state the plug-in saves through the state interface, as the document
    // it wraps.
    std::unique_ptr<juce::XmlElement> savedDocument()
    {
        const auto text = savedStateString();
        juce::MemoryBlock block;
        block.fromBase64Encoding (text);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    std::string savedStateString()
    {
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        struct Saved
        {
            LV2_URID key;
            std::string text;
        } saved{urids.map (VORLO_LV2_URI ":StateString"), {}};
        const LV2_Feature* none[] = {nullptr};
        iface->save (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
            {
                auto& into = *static_cast<Saved*> (handle);
                if (key == into.key)
                    into.text.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
                return LV2_STATE_SUCCESS;
            },
            &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, none);
        return saved.text;
    }

    // Restores a document through the state interface, as a host restores a project.
    void restoreDocument (const juce::XmlElement& document)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (document, block);
        const auto text = block.toBase64Encoding().toStdString();
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        struct Stored
        {
            LV2_URID key, type;
            const std::string& text;
        } stored{urids.map (VORLO_LV2_URI ":StateString"), urids.map (LV2_ATOM__String), text};
        const LV2_Feature* none[] = {nullptr};
        iface->restore (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                uint32_t* flags) -> const void*
            {
                const auto& from = *static_cast<const Stored*> (handle);
                if (key != from.key)
                    return nullptr;
                *size = from.text.size() + 1;
                *type = from.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return from.text.c_str();
            },
            &stored, 0, none);
    }

    // Plays `frames` of `signal` with the outputs filled with NaN beforehand, so
    // that a sample the plug-in left unwritten shows.
    void run (int frames, float (*signal) (int))
    {
        for (auto& input : inputs)
            for (int i = 0; i < frames; ++i)
                input[static_cast<size_t> (i)] = signal (played + i);
        for (auto& output : outputs)
            std::fill (output.begin(), output.end(), std::nanf (""));
        events.makeEmptyInput();
        writePendingValues();
        replies.makeEmptyOutput (urids.map (LV2_ATOM__Chunk));
        if (!active)
            lilv_instance_activate (instance);
        active = true;
        lilv_instance_run (instance, static_cast<uint32_t> (frames));
        played += frames;
    }

    // The parameter values the plug-in reported on its event output in the last run.
    std::map<std::string, float> reportedValues()
    {
        std::map<std::string, float> values;
        const auto set = urids.map (LV2_PATCH__Set);
        const auto property = urids.map (LV2_PATCH__property);
        const auto value = urids.map (LV2_PATCH__value);
        const auto floatType = urids.map (LV2_ATOM__Float);
        const std::string prefix = VORLO_LV2_URI ":";
        std::map<LV2_URID, std::string> ids;
        for (const auto* id : VorloParams::hostOrder)
            ids[urids.map ((prefix + id).c_str())] = id;

        const auto* sequence = replies.header();
        for (const auto* event = lv2_atom_sequence_begin (&sequence->body);
             !lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != set)
                continue;
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            lv2_atom_object_get (object, property, &key, value, &number, 0);
            if (key != nullptr && number != nullptr && number->type == floatType)
                values[ids[reinterpret_cast<const LV2_Atom_URID*> (key)->body]] =
                    reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
        return values;
    }

    UridMap urids;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    Sequence events{urids.map (LV2_ATOM__Sequence)};
    Sequence replies{urids.map (LV2_ATOM__Sequence)};

private:
    void writePendingValues()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeatureData);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (events.storage.data()),
                                   events.storage.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : pendingValues)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map ((std::string (VORLO_LV2_URI ":") + id).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pendingValues.clear();
    }

    std::vector<float> controls;
    std::map<std::string, uint32_t> controlIndex;
    float scratch = 0.0f;
    std::vector<std::pair<std::string, float>> pendingValues;

    int32_t blockAsInt = 0;
    int64_t blockAsLong = 0;
    float blockAsFloat = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedBlockLength{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features;
    int played = 0;
    bool active = false;
};

// A program's value as the parameter holds it: snapped to the parameter's step
// (Output moves in hundredths, so 2.427 is held as 2.43).
float tolerance (float value)
{
    return std::max (1.0e-4f * std::abs (value), 0.0051f);
}

float noise (int index)
{
    // A fixed, full-band test signal.
    const auto x = static_cast<uint32_t> (index) * 2654435761u;
    return static_cast<float> ((x >> 8) & 0xffff) / 65536.0f - 0.5f;
}

class Lv2Host : public ::testing::TestWithParam<Shape>
{
};
} // namespace

TEST (Lv2Host, BundleDeclaresAReverbWithItsVersionAndRequiresNoFeature)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr) << "no " << VORLO_LV2_URI << " in " << VORLO_LV2_BUNDLE;

    const auto type = w.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    const auto reverb = w.uri (LV2_CORE__ReverbPlugin);
    EXPECT_TRUE (lilv_world_ask (w.world, lilv_plugin_get_uri (w.plugin), type.get(), reverb.get()))
        << "not declared an lv2:ReverbPlugin";

    // lv2core keeps the major version in the URI; doap carries the whole one.
    const auto release = w.uri ("http://usefulinc.com/ns/doap#release");
    const auto revision = w.uri ("http://usefulinc.com/ns/doap#revision");
    Node version{lilv_world_get (w.world, lilv_plugin_get_uri (w.plugin), release.get(), nullptr)};
    ASSERT_NE (version, nullptr);
    Node text{lilv_world_get (w.world, version.get(), revision.get(), nullptr)};
    ASSERT_NE (text, nullptr);
    EXPECT_STREQ (lilv_node_as_string (text.get()), VORLO_VERSION);

    // Hosts that lack a feature the plug-in requires skip it (GStreamer's LV2
    // elements have no options feature, lv2apply not even a URID map).
    LilvNodes* required = lilv_plugin_get_required_features (w.plugin);
    std::vector<std::string> names;
    LILV_FOREACH (nodes, i, required)
    names.emplace_back (lilv_node_as_uri (lilv_nodes_get (required, i)));
    lilv_nodes_free (required);
    EXPECT_EQ (names, std::vector<std::string>{});
}

// What LV2's strict validator says of everything the
// bundle declares, both plug-ins, their presets and the editor included.
TEST (Lv2Host, BundleValidatesWithoutErrorsOrWarnings)
{
    std::string command = VORLO_LV2_VALIDATE;
    for (const auto& file :
         juce::File (VORLO_LV2_BUNDLE).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        command += " '" + file.getFullPathName().toStdString() + "'";
    command += " 2>&1";

    std::string report;
    auto* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);
    std::array<char, 4096> chunk;
    for (size_t n; (n = fread (chunk.data(), 1, chunk.size(), pipe)) > 0;)
        report.append (chunk.data(), n);
    const auto status = pclose (pipe);

    EXPECT_EQ (status, 0) << report;
    EXPECT_NE (report.find ("Found 0 errors"), std::string::npos) << report;
    EXPECT_EQ (report.find ("error:"), std::string::npos) << report;
    EXPECT_EQ (report.find ("warning:"), std::string::npos) << report;
}

// LV2 reads an odd minor or micro version, or minor zero, as a development
// build: a release 1.2.3 is minor 2 (100 + 2) = 204, micro 6.
TEST (Lv2Host, BothPluginsDeclareAReleaseVersionAndAOneLineDescription)
{
    auto& w = world();
    const auto product = juce::StringArray::fromTokens (VORLO_VERSION, ".", "");
    ASSERT_EQ (product.size(), 3);
    const auto minor = 2 * (100 * product[0].getIntValue() + product[1].getIntValue());
    const auto micro = 2 * product[2].getIntValue();
    ASSERT_TRUE (minor > 0 && minor % 2 == 0 && micro % 2 == 0);

    const auto minorKey = w.uri (LV2_CORE__minorVersion);
    const auto microKey = w.uri (LV2_CORE__microVersion);
    const auto descriptionKey = w.uri ("http://usefulinc.com/ns/doap#description");
    for (const auto* plugin : {w.plugin, w.ports})
    {
        ASSERT_NE (plugin, nullptr);
        SCOPED_TRACE (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
        const auto* subject = lilv_plugin_get_uri (plugin);
        Node minorNode{lilv_world_get (w.world, subject, minorKey.get(), nullptr)};
        Node microNode{lilv_world_get (w.world, subject, microKey.get(), nullptr)};
        ASSERT_TRUE (minorNode != nullptr && microNode != nullptr);
        EXPECT_EQ (lilv_node_as_int (minorNode.get()), minor);
        EXPECT_EQ (lilv_node_as_int (microNode.get()), micro);

        Node description{lilv_world_get (w.world, subject, descriptionKey.get(), nullptr)};
        ASSERT_NE (description, nullptr);
        const std::string text = lilv_node_as_string (description.get());
        EXPECT_GT (text.size(), std::string ("Vorlo").size() + 20) << "no more than the name: " << text;
        EXPECT_EQ (text.find ('\n'), std::string::npos);
    }
}

TEST (Lv2Host, PresetsSortInProgramOrderAndCarryTheProgramsValues)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    const auto presetClass = w.uri (LV2_PRESETS__Preset);
    const auto label = w.uri (LILV_NS_RDFS "label");
    const auto stateKey = w.uri ("http://lv2plug.in/ns/ext/state#state");

    // Hosts that order presets order them by identifier (Ardour keeps them in a
    // map keyed by URI); lilv's own order is that of its nodes in memory.
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass.get());
    std::vector<const LilvNode*> listed;
    LILV_FOREACH (nodes, i, presets)
    listed.push_back (lilv_nodes_get (presets, i));
    ASSERT_EQ (listed.size(), static_cast<size_t> (kNumPresets));
    std::sort (listed.begin(), listed.end(),
               [] (const LilvNode* a, const LilvNode* b)
               { return std::strcmp (lilv_node_as_uri (a), lilv_node_as_uri (b)) < 0; });

    for (size_t p = 0; p < listed.size(); ++p)
    {
        const auto& program = kPresets[p];
        SCOPED_TRACE (program.name);
        lilv_world_load_resource (w.world, listed[p]);
        Node name{lilv_world_get (w.world, listed[p], label.get(), nullptr)};
        ASSERT_NE (name, nullptr);
        EXPECT_STREQ (lilv_node_as_string (name.get()), program.name);

        Node state{lilv_world_get (w.world, listed[p], stateKey.get(), nullptr)};
        ASSERT_NE (state, nullptr);
        const auto valueOf = [&] (const char* id)
        {
            const auto key = w.uri ((std::string (VORLO_LV2_URI ":") + id).c_str());
            Node value{lilv_world_get (w.world, state.get(), key.get(), nullptr)};
            // Typed xsd:float (which lilv keeps as text) or, for a switch, xsd:boolean.
            return value != nullptr ? std::stof (lilv_node_as_string (value.get())) : std::nanf ("");
        };
        for (const auto& spec : VorloParams::table)
        {
            if (const auto wanted = VorloParams::programValue (spec, program))
            {
                EXPECT_NEAR (valueOf (spec.id), *wanted, tolerance (*wanted)) << spec.id;
            }
        }
    }
    lilv_nodes_free (presets);
}

TEST (Lv2Host, RestoringAPresetSetsItsValues)
{
    Host host ({"int32", Stated::int32, 512, 512});
    ASSERT_NE (host.instance, nullptr);
    host.connect (true);
    host.run (512, noise);

    auto& w = world();
    const auto presetClass = w.uri (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass.get());
    // A program other than the first, so that its values show as changes.
    for (const auto program : {9, 2})
    {
        SCOPED_TRACE (kPresets[static_cast<size_t> (program)].name);
        const LilvNode* preset = nullptr;
        const auto label = w.uri (LILV_NS_RDFS "label");
        LILV_FOREACH (nodes, i, presets)
        {
            lilv_world_load_resource (w.world, lilv_nodes_get (presets, i));
            Node name{lilv_world_get (w.world, lilv_nodes_get (presets, i), label.get(), nullptr)};
            if (name != nullptr && std::strcmp (lilv_node_as_string (name.get()),
                                                kPresets[static_cast<size_t> (program)].name) == 0)
                preset = lilv_nodes_get (presets, i);
        }
        ASSERT_NE (preset, nullptr);

        LilvState* state = lilv_state_new_from_world (w.world, &host.urids.mapFeatureData, preset);
        ASSERT_NE (state, nullptr);
        const LV2_Feature* features[] = {&host.urids.mapFeature, nullptr};
        lilv_state_restore (state, host.instance, nullptr, nullptr, 0, features);
        lilv_state_free (state);

        host.run (512, noise);
        const auto reported = host.reportedValues();
        const auto& expected = kPresets[static_cast<size_t> (program)];
        for (const auto& spec : VorloParams::table)
        {
            const auto found = reported.find (spec.id);
            const auto wanted = VorloParams::programValue (spec, expected);
            if (found == reported.end() || !wanted)
                continue; // unchanged from the program before
            EXPECT_NEAR (found->second, *wanted, tolerance (*wanted)) << spec.id;
        }
        EXPECT_TRUE (reported.count (VorloParams::stretch) != 0) << "the program's values were not reported";
    }
    lilv_nodes_free (presets);
}

// Every way a host may state its largest block instantiates, and blocks longer
// than the stated one are played whole: every output sample written and finite.
TEST_P (Lv2Host, InstantiatesAndPlaysEveryBlockLength)
{
    const auto& shape = GetParam();
    Host host (shape);
    ASSERT_NE (host.instance, nullptr) << "refused to instantiate";
    host.connect (shape.stated != Stated::noFeatures);

    for (const auto frames : {1, shape.statedBlock, shape.longestBlock, 7, shape.longestBlock})
    {
        if (frames <= 0)
            continue;
        host.run (frames, noise);
        double energy = 0.0;
        for (const auto& output : host.outputs)
        {
            for (int i = 0; i < frames; ++i)
            {
                const auto sample = output[static_cast<size_t> (i)];
                ASSERT_TRUE (std::isfinite (sample)) << "sample " << i << " of a block of " << frames;
                energy += sample * sample;
            }
        }
        if (frames > 64)
        {
            EXPECT_GT (energy, 0.0) << "silence from a block of " << frames;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostShapes, Lv2Host,
                          ::testing::Values (Shape{"int32", Stated::int32, 1024, 1024},
                                             Shape{"int32Exceeded", Stated::int32, 256, 3000},
                                             Shape{"int64AsInt", Stated::int64AsInt, 1024, 1024},
                                             Shape{"int64AsLong", Stated::int64AsLong, 2048, 2048},
                                             Shape{"float", Stated::asFloat, 512, 512},
                                             Shape{"zero", Stated::zero, 0, 5000},
                                             Shape{"noBlockLength", Stated::nothing, 0, 9000},
                                             Shape{"noOptions", Stated::noOptions, 0, 9000},
                                             Shape{"noFeaturesNoEventPorts", Stated::noFeatures, 0, 4100}),
                          [] (const auto& test) { return std::string (test.param.name); });

// The control-port variant: the same processor with one control port per
// parameter and one for the program, for hosts that read only control ports.
namespace
{
struct ExpectedPort
{
    const char* id;
    float minimum, maximum;
    const char* unit; // of the LV2 units extension, or none
    bool toggled;
};

// The name the LV2 units extension gives a plain value's unit; a factor has none.
constexpr const char* lv2Unit (std::string_view unit)
{
    for (const auto* known : {"ms", "s"})
        if (unit == known)
            return known;
    return unit == "Hz" ? "hz" : nullptr;
}

// The parameters' ranges and units as the product defines them.
constexpr auto kExpectedPorts = []
{
    std::array<ExpectedPort, VorloParams::numParameters> ports{};
    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& spec = VorloParams::table[i];
        ports[i] = {spec.id, spec.start, spec.end, lv2Unit (spec.unit), spec.isSwitch()};
    }
    return ports;
}();
constexpr uint32_t kFirstParameterPort = 4; // after two audio inputs and two outputs
constexpr auto kProgramPort = "program";

// A program's value for a parameter, as its ports and presets carry it; a
// program leaves `normalize` as it was, on for a fresh instance.
float programValue (const FactoryPreset& program, const std::string& id)
{
    for (const auto& spec : VorloParams::table)
        if (id == spec.id)
            return VorloParams::programValue (spec, program).value_or (spec.defaultValue);
    return std::nanf ("");
}

// A burst of noise, then the room's answer.
float burst (int index)
{
    return index < 2400 ? noise (index) : 0.0f;
}

std::vector<float> render (Host& host, int frames, float (*signal) (int) = burst)
{
    std::vector<float> out;
    for (int done = 0; done < frames; done += 512)
    {
        host.run (512, signal);
        for (const auto& channel : host.outputs)
            out.insert (out.end(), channel.begin(), channel.begin() + 512);
    }
    return out;
}

// How far `a` is from `b`, relative to `b`'s level.
double relativeDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        difference += (a[i] - b[i]) * (a[i] - b[i]);
        level += b[i] * b[i];
    }
    return level > 0.0 ? std::sqrt (difference / level) : std::sqrt (difference);
}

// A plug-in's factory preset of a program, found by its label.
Node findPreset (const LilvPlugin* plugin, int program)
{
    auto& w = world();
    const auto presetClass = w.uri (LV2_PRESETS__Preset);
    const auto label = w.uri (LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass.get());
    Node found;
    LILV_FOREACH (nodes, i, presets)
    {
        lilv_world_load_resource (w.world, lilv_nodes_get (presets, i));
        Node name{lilv_world_get (w.world, lilv_nodes_get (presets, i), label.get(), nullptr)};
        if (name != nullptr &&
            std::strcmp (lilv_node_as_string (name.get()), kPresets[static_cast<size_t> (program)].name) == 0)
            found.reset (lilv_node_duplicate (lilv_nodes_get (presets, i)));
    }
    lilv_nodes_free (presets);
    return found;
}

float portValueAsFloat (const void* value, uint32_t size, uint32_t type, UridMap& urids)
{
    if (type == urids.map (LV2_ATOM__Float) && size == sizeof (float))
        return *static_cast<const float*> (value);
    if (type == urids.map (LV2_ATOM__Double) && size == sizeof (double))
        return static_cast<float> (*static_cast<const double*> (value));
    if (type == urids.map (LV2_ATOM__Int) && size == sizeof (int32_t))
        return static_cast<float> (*static_cast<const int32_t*> (value));
    return std::nanf ("");
}

// Restores a preset or a saved state as a host does; with `ports`, the port
// values it holds go to the host's control ports.
void restore (Host& host, const LilvState* state, bool ports)
{
    const LilvSetPortValueFunc setPort =
        [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
    {
        auto& into = *static_cast<Host*> (user);
        into.control (symbol) = portValueAsFloat (value, size, type, into.urids);
    };
    const LV2_Feature* features[] = {&host.urids.mapFeature, nullptr};
    lilv_state_restore (state, host.instance, ports ? setPort : nullptr, &host, 0, features);
}

float documentValue (const juce::XmlElement& document, const char* id)
{
    for (const auto* param : document.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return static_cast<float> (param->getDoubleAttribute ("value"));
    return std::nanf ("");
}

Shape realTimeHost()
{
    return {"int32", Stated::int32, 512, 512};
}

struct PortCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    int program;       // -1: the ports leave the program alone
    bool freeWheeling; // how the host runs the variant
};

std::ostream& operator<< (std::ostream& out, const PortCase& row)
{
    return out << row.name;
}

class Lv2PortValues : public ::testing::TestWithParam<PortCase>
{
};
} // namespace

TEST (Lv2Host, ControlPortVariantHasAPortPerParameterAndOneForTheProgram)
{
    auto& w = world();
    ASSERT_NE (w.ports, nullptr) << "no " << VORLO_LV2_PORTS_URI << " in " << VORLO_LV2_BUNDLE;
    const auto* plugin = w.ports;

    // Listed beside the other under its own name, as a reverb, and usable by a
    // host with nothing but audio and control ports.
    Node name{lilv_plugin_get_name (plugin)};
    EXPECT_STREQ (lilv_node_as_string (name.get()), "Vorlo (control ports)");
    const auto type = w.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    const auto reverb = w.uri (LV2_CORE__ReverbPlugin);
    EXPECT_TRUE (lilv_world_ask (w.world, lilv_plugin_get_uri (plugin), type.get(), reverb.get()));
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);
    const auto atomClass = w.uri (LV2_ATOM__AtomPort);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, atomClass.get(), nullptr), 0u);

    const auto controlClass = w.uri (LV2_CORE__ControlPort);
    const auto inputClass = w.uri (LV2_CORE__InputPort);
    const auto toggled = w.uri (LV2_CORE__toggled);
    const auto integer = w.uri (LV2_CORE__integer);
    const auto enumeration = w.uri (LV2_CORE__enumeration);
    const auto unit = w.uri ("http://lv2plug.in/ns/extensions/units#unit");
    const auto& fresh = kPresets[0]; // what a fresh instance plays

    for (uint32_t k = 0; k < std::size (kExpectedPorts); ++k)
    {
        const auto& expected = kExpectedPorts[k];
        SCOPED_TRACE (expected.id);
        Node symbolNode{lilv_new_string (w.world, expected.id)};
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (lilv_port_get_index (plugin, port), kFirstParameterPort + k) << "not in the host order";
        EXPECT_TRUE (lilv_port_is_a (plugin, port, controlClass.get()));
        EXPECT_TRUE (lilv_port_is_a (plugin, port, inputClass.get()));

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), expected.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), expected.maximum);
        const auto wanted = programValue (fresh, expected.id);
        EXPECT_NEAR (lilv_node_as_float (def), wanted, tolerance (wanted));
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        // A switch is a choice of two, never a toggled port, which GStreamer
        // starts at off whatever its default.
        EXPECT_FALSE (lilv_port_has_property (plugin, port, toggled.get()));
        EXPECT_EQ (lilv_port_has_property (plugin, port, enumeration.get()), expected.toggled);
        if (expected.toggled)
        {
            LilvScalePoints* choices = lilv_port_get_scale_points (plugin, port);
            EXPECT_EQ (choices != nullptr ? lilv_scale_points_size (choices) : 0u, 2u);
            lilv_scale_points_free (choices);
        }
        LilvNodes* units = lilv_port_get_value (plugin, port, unit.get());
        const std::string shown = units != nullptr && lilv_nodes_size (units) == 1
                                      ? lilv_node_as_uri (lilv_nodes_get_first (units))
                                      : std::string{};
        lilv_nodes_free (units);
        EXPECT_EQ (shown, expected.unit != nullptr
                              ? std::string ("http://lv2plug.in/ns/extensions/units#") + expected.unit
                              : std::string{});
    }

    Node programSymbol{lilv_new_string (w.world, kProgramPort)};
    const auto* program = lilv_plugin_get_port_by_symbol (plugin, programSymbol.get());
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (lilv_port_get_index (plugin, program), kFirstParameterPort + std::size (kExpectedPorts));
    EXPECT_TRUE (lilv_port_has_property (plugin, program, integer.get()));
    EXPECT_TRUE (lilv_port_has_property (plugin, program, enumeration.get()));
    LilvScalePoints* points = lilv_port_get_scale_points (plugin, program);
    std::map<int, std::string> labels;
    LILV_FOREACH (scale_points, i, points)
    {
        const auto* point = lilv_scale_points_get (points, i);
        labels[static_cast<int> (lilv_node_as_float (lilv_scale_point_get_value (point)))] =
            lilv_node_as_string (lilv_scale_point_get_label (point));
    }
    lilv_scale_points_free (points);
    ASSERT_EQ (labels.size(), static_cast<size_t> (kNumPresets));
    for (int p = 0; p < kNumPresets; ++p)
        EXPECT_EQ (labels[p], kPresets[static_cast<size_t> (p)].name);
}

// The main plug-in's parameters, as a host's generic controls read them: a
// switch is a boolean, every other value a float, each with its unit.
TEST (Lv2Host, ParametersDeclareTheirTypeAndUnit)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    const auto range = w.uri ("http://www.w3.org/2000/01/rdf-schema#range");
    const auto unit = w.uri ("http://lv2plug.in/ns/extensions/units#unit");
    for (const auto& expected : kExpectedPorts)
    {
        SCOPED_TRACE (expected.id);
        const auto parameter = w.uri ((std::string (VORLO_LV2_URI ":") + expected.id).c_str());
        Node type{lilv_world_get (w.world, parameter.get(), range.get(), nullptr)};
        ASSERT_NE (type, nullptr);
        EXPECT_STREQ (lilv_node_as_uri (type.get()), expected.toggled ? LV2_ATOM__Bool : LV2_ATOM__Float);
        Node shown{lilv_world_get (w.world, parameter.get(), unit.get(), nullptr)};
        EXPECT_EQ (shown != nullptr ? std::string (lilv_node_as_uri (shown.get())) : std::string{},
                   expected.unit != nullptr
                       ? std::string ("http://lv2plug.in/ns/extensions/units#") + expected.unit
                       : std::string{});
    }
}

// The main plug-in's enabled port starts on in every host: GStreamer and
// ecasound start a toggled port at off whatever its default, which bypassed it.
TEST (Lv2Host, EnabledPortIsAChoiceThatStartsOn)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    Node symbol{lilv_new_string (w.world, "enabled")};
    const auto* port = lilv_plugin_get_port_by_symbol (w.plugin, symbol.get());
    ASSERT_NE (port, nullptr);
    const auto toggled = w.uri (LV2_CORE__toggled);
    const auto enumeration = w.uri (LV2_CORE__enumeration);
    EXPECT_FALSE (lilv_port_has_property (w.plugin, port, toggled.get()));
    EXPECT_TRUE (lilv_port_has_property (w.plugin, port, enumeration.get()));
    LilvNode* def = nullptr;
    lilv_port_get_range (w.plugin, port, &def, nullptr, nullptr);
    ASSERT_NE (def, nullptr);
    EXPECT_EQ (lilv_node_as_float (def), 1.0f);
    lilv_node_free (def);
}

// What Audacity, lv2apply -c and GStreamer apply: a preset's port values.
TEST (Lv2Host, ControlPortPresetsHoldEveryPortInProgramOrder)
{
    auto& w = world();
    ASSERT_NE (w.ports, nullptr);
    const auto presetClass = w.uri (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (w.ports, presetClass.get());
    std::vector<std::string> uris;
    LILV_FOREACH (nodes, i, presets)
    uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (presets, i)));
    lilv_nodes_free (presets);
    ASSERT_EQ (uris.size(), static_cast<size_t> (kNumPresets));
    std::sort (uris.begin(), uris.end());

    UridMap urids;
    for (int p = 0; p < kNumPresets; ++p)
    {
        const auto& program = kPresets[static_cast<size_t> (p)];
        SCOPED_TRACE (program.name);
        const auto preset = findPreset (w.ports, p);
        ASSERT_NE (preset, nullptr);
        EXPECT_EQ (uris[static_cast<size_t> (p)], lilv_node_as_uri (preset.get())) << "out of program order";

        LilvState* state = lilv_state_new_from_world (w.world, &urids.mapFeatureData, preset.get());
        ASSERT_NE (state, nullptr);
        struct Collected
        {
            UridMap& urids;
            std::map<std::string, float> values;
        } collected{urids, {}};
        lilv_state_emit_port_values (
            state,
            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
            {
                auto& into = *static_cast<Collected*> (user);
                into.values[symbol] = portValueAsFloat (value, size, type, into.urids);
            },
            &collected);
        lilv_state_free (state);

        EXPECT_EQ (collected.values.size(), std::size (kExpectedPorts) + 1) << "not every control port";
        for (const auto& port : kExpectedPorts)
        {
            const auto wanted = programValue (program, port.id);
            const auto found = collected.values.find (port.id);
            ASSERT_NE (found, collected.values.end()) << port.id;
            EXPECT_NEAR (found->second, wanted, tolerance (wanted)) << port.id;
        }
        EXPECT_EQ (collected.values[kProgramPort], static_cast<float> (p));
    }
}

// Values set on the variant's ports before it is activated play, from the
// first sample, as the same values restored in the plug-in's state, whether the
// host then plays in real time or free-wheels.
TEST_P (Lv2PortValues, PlayAsTheSameParameterValuesFromTheFirstSample)
{
    const auto& row = GetParam();
    constexpr int frames = 24576;
    ASSERT_NE (world().ports, nullptr);

    Host reference (realTimeHost());
    ASSERT_NE (reference.instance, nullptr);
    reference.connect (true, true);
    if (row.program >= 0)
    {
        const auto preset = findPreset (world().plugin, row.program);
        ASSERT_NE (preset, nullptr);
        LilvState* state =
            lilv_state_new_from_world (world().world, &reference.urids.mapFeatureData, preset.get());
        restore (reference, state, false);
        lilv_state_free (state);
    }
    auto document = reference.savedDocument();
    ASSERT_NE (document, nullptr);
    for (const auto& [id, value] : row.values)
        for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    reference.restoreDocument (*document);
    const auto expected = render (reference, frames);

    const auto setPorts = [&row] (Host& host)
    {
        host.connect (false, true);
        host.control ("freeWheeling") = row.freeWheeling ? 1.0f : 0.0f;
        if (row.program >= 0)
            host.control (kProgramPort) = static_cast<float> (row.program);
        for (const auto& [id, value] : row.values)
            host.control (id) = value;
    };
    Host ports (realTimeHost(), world().ports);
    ASSERT_NE (ports.instance, nullptr);
    setPorts (ports);
    const auto played = render (ports, frames);

    Host untouched (realTimeHost(), world().ports);
    untouched.connect (false, true);
    const auto defaults = render (untouched, frames);

    EXPECT_LT (relativeDifference (played, expected), 1.0e-4)
        << "the ports play otherwise than the parameters";
    EXPECT_GT (relativeDifference (played, defaults), 0.05) << "the ports changed nothing";
}

INSTANTIATE_TEST_SUITE_P (Cases, Lv2PortValues,
                          ::testing::Values (PortCase{"dryOnly", {{VorloParams::wet, 0.0f}}, -1, true},
                                             // Shaping the IR: built before the first block, free-wheeling
                                             // or not (lv2apply does not say).
                                             PortCase{"reshapedIRInRealTime",
                                                      {{VorloParams::stretch, 2.5f},
                                                       {VorloParams::direction, 1.0f},
                                                       {VorloParams::normalize, 0.0f}},
                                                      -1,
                                                      false},
                                             PortCase{"everyStage",
                                                      {{VorloParams::predelay, 80.0f},
                                                       {VorloParams::shimmer, 0.5f},
                                                       {VorloParams::lf, 300.0f},
                                                       {VorloParams::hf, 4000.0f},
                                                       {VorloParams::delay, 0.6f},
                                                       {VorloParams::gain, 1.5f},
                                                       {VorloParams::haas, 1.0f},
                                                       {VorloParams::tail, 0.9f},
                                                       {VorloParams::decay, 20.0f},
                                                       {VorloParams::density, 0.2f},
                                                       {VorloParams::press, 0.8f},
                                                       {VorloParams::drive, 0.7f}},
                                                      -1,
                                                      true},
                                             PortCase{"programInRealTime", {}, 9, false},
                                             // The value set beside the program is the later change and wins.
                                             PortCase{
                                                 "programAndAValue", {{VorloParams::wet, 0.2f}}, 9, true}),
                          [] (const auto& test) { return std::string (test.param.name); });

// A program asked for while the host plays in real time loads off the audio
// thread; a value changed in the same block is applied after it.
TEST (Lv2Host, ControlPortProgramChangeInRealTimeKeepsTheLaterValue)
{
    Host host (realTimeHost(), world().ports);
    ASSERT_NE (host.instance, nullptr);
    host.connect (false, true);
    host.run (512, noise);

    host.control (kProgramPort) = 9.0f;
    host.control (VorloParams::wet) = 0.2f;
    std::unique_ptr<juce::XmlElement> document;
    // Synthesising the program's IR takes a while on a loaded machine.
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < giveUp)
    {
        host.run (512, noise);
        document = host.savedDocument();
        ASSERT_NE (document, nullptr);
        // Held on the parameter's step, which may be a float step from 0.2.
        if (document->getIntAttribute ("currentPreset") == 9 &&
            std::abs (documentValue (*document, VorloParams::wet) - 0.2f) < 1.0e-6f)
            break;
        juce::Thread::sleep (10);
    }
    // Settled: a program that had overwritten the value would show by now.
    for (int i = 0; i < 5; ++i)
    {
        host.run (512, noise);
        juce::Thread::sleep (20);
    }
    document = host.savedDocument();
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getIntAttribute ("currentPreset"), 9);
    EXPECT_EQ (document->getIntAttribute ("currentIRIndex"), 9);
    EXPECT_FLOAT_EQ (documentValue (*document, VorloParams::wet), 0.2f)
        << "the program overwrote the later value";
    EXPECT_FLOAT_EQ (documentValue (*document, VorloParams::lf), kPresets[9].lf);
    EXPECT_FLOAT_EQ (documentValue (*document, VorloParams::haas), 1.0f);
}

// A saved state, custom IR included, comes back through the state
// interface, whether the host restores its port values with it or leaves the
// ports at their defaults (which must not override it).
class Lv2PortState : public ::testing::TestWithParam<bool>
{
};

TEST_P (Lv2PortState, RoundTripKeepsACustomIRAndTheValues)
{
    const auto hostRestoresPorts = GetParam();
    constexpr int frames = 12288;
    Host saved (realTimeHost(), world().ports);
    ASSERT_NE (saved.instance, nullptr);
    saved.connect (false, true);
    saved.control ("freeWheeling") = 1.0f;

    // An IR of three taps, as a user's file would give it.
    constexpr int irLength = 9600;
    std::vector<float> taps (irLength, 0.0f);
    taps[0] = 1.0f;
    taps[2400] = 0.5f;
    taps[7200] = -0.25f;
    auto document = saved.savedDocument();
    ASSERT_NE (document, nullptr);
    document->setAttribute ("currentIRIndex", -1);
    document->setAttribute ("currentIRName", "THREE TAPS");
    document->setAttribute ("customIRChannels", 1);
    document->setAttribute ("customIRSamples", irLength);
    document->setAttribute ("customIRSampleRate", kRate);
    document->setAttribute ("base64:customIR",
                            juce::MemoryBlock (taps.data(), taps.size() * sizeof (float)).toBase64Encoding());
    for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == VorloParams::wet)
            param->setAttribute ("value", 0.9);
    saved.restoreDocument (*document);
    saved.control (VorloParams::hf) = 5000.0f;
    saved.run (512, [] (int) { return 0.0f; });

    LilvState* state = lilv_state_new_from_instance (
        world().ports, saved.instance, &saved.urids.mapFeatureData, nullptr, nullptr, nullptr, nullptr,
        [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& from = *static_cast<Host*> (user);
            *size = sizeof (float);
            *type = from.urids.map (LV2_ATOM__Float);
            return &from.control (symbol);
        },
        &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE (state, nullptr);

    Host restored (realTimeHost(), world().ports);
    ASSERT_NE (restored.instance, nullptr);
    restored.connect (false, true);
    restored.control ("freeWheeling") = 1.0f;
    restore (restored, state, hostRestoresPorts);
    lilv_state_free (state);

    // What plays is what the saved instance was set to, heard from a fresh one.
    Host reference (realTimeHost(), world().ports);
    reference.connect (false, true);
    reference.control ("freeWheeling") = 1.0f;
    reference.restoreDocument (*document);
    reference.control (VorloParams::hf) = 5000.0f;
    const auto expected = render (reference, frames);
    const auto played = render (restored, frames);
    EXPECT_LT (relativeDifference (played, expected), 1.0e-4);

    const auto back = restored.savedDocument();
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getIntAttribute ("currentIRIndex"), -1);
    EXPECT_EQ (back->getStringAttribute ("currentIRName"), "THREE TAPS");
    EXPECT_EQ (back->getIntAttribute ("customIRSamples"), irLength);
    EXPECT_FLOAT_EQ (documentValue (*back, VorloParams::wet), 0.9f);
    EXPECT_FLOAT_EQ (documentValue (*back, VorloParams::hf), 5000.0f);

    Host untouched (realTimeHost(), world().ports);
    untouched.connect (false, true);
    untouched.control ("freeWheeling") = 1.0f;
    EXPECT_GT (relativeDifference (played, render (untouched, frames)), 0.05)
        << "the custom response is not in force";
}

INSTANTIATE_TEST_SUITE_P (HostPorts, Lv2PortState, ::testing::Values (true, false),
                          [] (const auto& test)
                          { return test.param ? "portsRestored" : "portsLeftAtDefaults"; });
