// A minimal LV2 host written against lilv and the LV2 headers alone, as hosts
// other than Ardour are: it instantiates the built bundle with the features and
// options those hosts pass (or leave out), runs it, and reads its metadata and
// presets the way a host's plug-in list and preset menu do.

#include "FactoryPresets.h"
#include "Parameters.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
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
        Node uri{lilv_new_uri (world, VORLO_LV2_URI)};
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        // lilv reads the plug-in's own description when first asked about it.
        if (plugin != nullptr)
            Node{lilv_plugin_get_name (plugin)};
    }
    ~World() { lilv_world_free (world); }

    Node uri (const char* text) const { return Node{lilv_new_uri (world, text)}; }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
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
    explicit Host (const Shape& shape)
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
        default:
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

        instance = lilv_plugin_instantiate (world().plugin, kRate, features.data());
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Connects the audio ports, and the event ports unless the host is one that
    // handles only audio and control ports.
    void connect (bool eventPorts)
    {
        const auto audioClass = world().uri (LV2_CORE__AudioPort);
        const auto inputClass = world().uri (LV2_CORE__InputPort);
        const auto atomClass = world().uri (LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (world().plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (world().plugin, i);
            const bool input = lilv_port_is_a (world().plugin, port, inputClass.get());
            if (lilv_port_is_a (world().plugin, port, audioClass.get()))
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
            else
            {
                // The optional control ports: latency, free-wheeling, enabled.
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }
        lilv_instance_activate (instance);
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
        replies.makeEmptyOutput (urids.map (LV2_ATOM__Chunk));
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

        LV2_ATOM_SEQUENCE_FOREACH (replies.header(), event)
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
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    Sequence events{urids.map (LV2_ATOM__Sequence)};
    Sequence replies{urids.map (LV2_ATOM__Sequence)};

private:
    int32_t blockAsInt = 0;
    int64_t blockAsLong = 0;
    float blockAsFloat = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedBlockLength{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features;
    int played = 0;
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
            return value != nullptr ? lilv_node_as_float (value.get()) : std::nanf ("");
        };
        for (const auto& value : kPresetValues)
            EXPECT_NEAR (valueOf (value.parameterId), program.*value.field, tolerance (program.*value.field))
                << value.parameterId;
        EXPECT_EQ (valueOf (VorloParams::haas), program.haas ? 1.0f : 0.0f);
        EXPECT_EQ (valueOf (VorloParams::freeze), 0.0f);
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
        for (const auto& value : kPresetValues)
        {
            const auto found = reported.find (value.parameterId);
            if (found == reported.end())
                continue; // unchanged from the program before
            EXPECT_NEAR (found->second, expected.*value.field, tolerance (expected.*value.field))
                << value.parameterId;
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
            EXPECT_GT (energy, 0.0) << "silence from a block of " << frames;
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
                          [] (const auto& info) { return std::string (info.param.name); });
