// The built LV2 bundle as lilv, the library most Linux hosts read plug-ins with (Ardour, jalv, PipeWire's
// filter-chain, Carla), reads and runs it: its ports, and a host that sets the parameters through their
// control ports only.
#include "HostMaterial.h"
#include "HostTestPaths.h"
#include "Lv2HostFeatures.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Prefixes of the LV2 core and port-groups vocabularies; each test appends a local name to one of
// them to build the class or property URI it passes to lv2.node.
constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* portGroups = "http://lv2plug.in/ns/ext/port-groups#";

/** A lilv world that has loaded the build tree's bundle only, and the plug-in in it. */
class Lv2World
{
public:
    // Loads only the bundle at QSP_LV2_BUNDLE, not every installed bundle, so the tests read the
    // build tree's files. The URI ends in a slash because lilv takes a bundle as a directory URI.
    Lv2World()
    {
        const auto bundleUri = "file://" + std::string (QSP_LV2_BUNDLE) + "/";
        auto* bundle = lilv_new_uri (world.get(), bundleUri.c_str());
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);

        // The URI node is kept in nodes and freed with the world. plugin stays null when the
        // bundle holds no plug-in of this URI, and every test asserts on that before using it.
        auto* uri = node (QSP_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
    }

    // The destructor body runs before the members are destroyed, so world is still alive while
    // each node is freed.
    ~Lv2World()
    {
        for (auto* n : nodes)
            lilv_node_free (n);
    }

    /** A URI node, freed with the world. */
    LilvNode* node (const std::string& uri)
    {
        // Each call makes a new node, even for a URI already asked for. The node belongs to this
        // object until its destructor runs, so callers must not free what they get back.
        nodes.push_back (lilv_new_uri (world.get(), uri.c_str()));
        return nodes.back();
    }

    // Owned by the world's plug-in collection and not freed here, so it is valid only while world
    // lives.
    const LilvPlugin* plugin = nullptr;
    // Freed by lilv_world_free through the unique_ptr. Its destruction comes after the destructor
    // body, which has already freed nodes.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };

private:
    // Every node made by node(), all of them freed in the destructor.
    std::vector<LilvNode*> nodes;
};

// Null-safe. A missing property reads as "", so a comparison fails with an empty string rather
// than dereferencing null. For a URI node this is the full URI.
std::string text (const LilvNode* n)
{
    return n != nullptr ? lilv_node_as_string (n) : "";
}

// One audio port as the test reads it: input false means an output, and sideChain is the
// lv2:isSideChain property.
struct AudioPort
{
    bool input;
    std::string symbol, name;
    bool sideChain;
};

TEST (Lv2Ports, TheMakerIsNamedWithItsEMailAndHomepage)
{
    // As lv2info shows them. An empty "<>" was read as the Turtle file's own path.
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    // Each lilv_plugin_get_author_* call returns a node the caller owns, or null. The unique_ptrs
    // free them, and text turns a null into "".
    const std::unique_ptr<LilvNode, decltype (&lilv_node_free)> name (lilv_plugin_get_author_name (lv2.plugin), lilv_node_free),
        email (lilv_plugin_get_author_email (lv2.plugin), lilv_node_free),
        homepage (lilv_plugin_get_author_homepage (lv2.plugin), lilv_node_free);
    EXPECT_EQ (text (name.get()), "Velmora");
    EXPECT_EQ (text (email.get()), "mailto:support@velmora.invalid");
    // The homepage must equal the build's QSP_COMPANY_WEBSITE define exactly.
    EXPECT_EQ (text (homepage.get()), QSP_COMPANY_WEBSITE);
}

TEST (Lv2Ports, TheSidechainInputsAreMarkedNamedAndGroupedAsTheSidechain)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr) << "no plug-in " << QSP_LV2_URI << " in " << QSP_LV2_BUNDLE;

    // In port-index order among the audio ports only: the four inputs, the sidechain pair among
    // them, then the two outputs. Control and atom ports in between do not count.
    const std::vector<AudioPort> expected {
        { true, "audio_in_1", "Audio In 1", false },
        { true, "audio_in_2", "Audio In 2", false },
        { true, "sidechain_l", "Sidechain L", true },
        { true, "sidechain_r", "Sidechain R", true },
        { false, "audio_out_1", "Audio Out 1", false },
        { false, "audio_out_2", "Audio Out 2", false },
    };

    // Nodes from lv2.node belong to the world, so this test does not free them.
    auto* audioPort = lv2.node (std::string (lv2Core) + "AudioPort");
    auto* inputPort = lv2.node (std::string (lv2Core) + "InputPort");
    auto* isSideChain = lv2.node (std::string (lv2Core) + "isSideChain");
    auto* group = lv2.node (std::string (portGroups) + "group");
    auto* sideChainOf = lv2.node (std::string (portGroups) + "sideChainOf");
    auto* mainInput = lv2.node (std::string (portGroups) + "mainInput");

    // Holds the group URI of the last sidechain port that names one. Both sidechain ports are
    // expected to share a group, so keeping only one is enough.
    std::vector<AudioPort> actual;
    std::string sideChainGroup;
    const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        // Skipping non-audio ports means an index into actual is a position among audio ports, not
        // a port index.
        if (! lilv_port_is_a (lv2.plugin, port, audioPort))
            continue;

        // lilv_port_get_name returns a new node, freed below. The symbol node belongs to the
        // plug-in and is not freed.
        auto* name = lilv_port_get_name (lv2.plugin, port);
        const bool sideChain = lilv_port_has_property (lv2.plugin, port, isSideChain);
        actual.push_back ({ lilv_port_is_a (lv2.plugin, port, inputPort),
                            text (lilv_port_get_symbol (lv2.plugin, port)), text (name), sideChain });
        lilv_node_free (name);

        // Only sidechain ports are asked for their group. lilv_port_get returns a new node or
        // null, and a non-null one is freed once its text is copied.
        if (sideChain)
            if (auto* g = lilv_port_get (lv2.plugin, port, group))
            {
                sideChainGroup = text (g);
                lilv_node_free (g);
            }
    }

    // ASSERT rather than EXPECT, so the loop below never indexes past the end of actual.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("audio port " + std::to_string (i));
        EXPECT_EQ (actual[i].input, expected[i].input);
        EXPECT_EQ (actual[i].symbol, expected[i].symbol);
        EXPECT_EQ (actual[i].name, expected[i].name);
        EXPECT_EQ (actual[i].sideChain, expected[i].sideChain);
    }

    // The sidechain's group names the plug-in's main input group as the one it is the sidechain of.
    ASSERT_FALSE (sideChainGroup.empty());
    auto* pluginUri = lilv_plugin_get_uri (lv2.plugin);
    // The plug-in's pg:mainInput value, or null. lilv_world_get returns a new node, freed at the
    // end of the test.
    auto* main = lilv_world_get (lv2.world.get(), pluginUri, mainInput, nullptr);
    auto* groupNode = lv2.node (sideChainGroup);
    // The group's pg:sideChainOf value. If both lookups came back null, text would give "" on each
    // side, which is why main is checked for null separately.
    auto* of = lilv_world_get (lv2.world.get(), groupNode, sideChainOf, nullptr);
    EXPECT_NE (main, nullptr);
    EXPECT_EQ (text (of), text (main));
    lilv_node_free (main);
    lilv_node_free (of);
}

// Prefix of the units vocabulary. A unit URI outside it is reported as "(own unit)" below.
constexpr const char* units = "http://lv2plug.in/ns/extensions/units#";

// One control port as the test reads it. The range is compared as floats.
struct ControlPort
{
    std::string symbol;
    float defaultValue, minimum, maximum;
    std::string unit;       // the units: name, "" for none
    // When a port has several of these properties they are concatenated in the map's alphabetical
    // key order: a port both toggled and an enumeration would read "enumerationtoggled".
    std::string properties; // "toggled", "enumeration", "logarithmic" or ""
};

TEST (Lv2Ports, EveryParameterIsAControlInputPortInItsOwnUnits)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    // In port-index order among the control input ports that carry no lv2:designation.
    const std::vector<ControlPort> expected {
        { "sensitivity", -50.0f, -80.0f, -20.0f, "", "" }, // dBFS has no LV2 unit of its own
        { "depth", 24.0f, 0.0f, 36.0f, "db", "" },
        { "attack", 5.0f, 0.1f, 50.0f, "ms", "logarithmic" },
        { "release", 100.0f, 10.0f, 1000.0f, "ms", "logarithmic" },
        { "autoSensitivity", 0.0f, 0.0f, 1.0f, "", "toggled" },
        { "autoRelease", 0.0f, 0.0f, 1.0f, "", "toggled" },
        { "activeRangeLow", 20.0f, 20.0f, 20000.0f, "hz", "logarithmic" },
        { "activeRangeHigh", 20000.0f, 20.0f, 20000.0f, "hz", "logarithmic" },
        { "mix", 100.0f, 0.0f, 100.0f, "pc", "" },
        { "stereoSidechainMode", 0.0f, 0.0f, 2.0f, "", "enumeration" },
        { "outputGainDb", 0.0f, -24.0f, 24.0f, "db", "" },
        { "listen", 0.0f, 0.0f, 1.0f, "", "enumeration" },
    };

    auto* controlPort = lv2.node (std::string (lv2Core) + "ControlPort");
    auto* inputPort = lv2.node (std::string (lv2Core) + "InputPort");
    auto* unitProperty = lv2.node (std::string (units) + "unit");
    auto* designation = lv2.node (std::string (lv2Core) + "designation");
    // std::map iterates its keys alphabetically, which fixes the order in which matching names are
    // appended to properties.
    const std::map<std::string, LilvNode*> properties {
        { "toggled", lv2.node (std::string (lv2Core) + "toggled") },
        { "enumeration", lv2.node (std::string (lv2Core) + "enumeration") },
        { "logarithmic", lv2.node ("http://lv2plug.in/ns/ext/port-props#logarithmic") },
    };

    std::vector<ControlPort> actual;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (lv2.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        if (! lilv_port_is_a (lv2.plugin, port, controlPort) || ! lilv_port_is_a (lv2.plugin, port, inputPort))
            continue;

        // A designated port is skipped, so expected lists only the plug-in's own parameters.
        if (auto* d = lilv_port_get (lv2.plugin, port, designation))
        {
            lilv_node_free (d); // freeWheeling and enabled, the host's own
            continue;
        }

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Each out-argument is set to a node the caller owns, freed just below once its value is
        // copied.
        lilv_port_get_range (lv2.plugin, port, &def, &min, &max);
        ControlPort c { text (lilv_port_get_symbol (lv2.plugin, port)), lilv_node_as_float (def),
                        lilv_node_as_float (min), lilv_node_as_float (max), "", "" };
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        if (auto* u = lilv_port_get (lv2.plugin, port, unitProperty))
        {
            const std::string uri = text (u);
            // rfind (units, 0) == 0 tests for the prefix. "…units#db" becomes "db", and a unit URI
            // outside the vocabulary, such as one declared in the bundle itself, becomes "(own
            // unit)".
            c.unit = uri.rfind (units, 0) == 0 ? uri.substr (std::string (units).size()) : "(own unit)";
            lilv_node_free (u);
        }
        // Adds the name of each property this port has, in the map's order.
        for (const auto& [name, node] : properties)
            if (lilv_port_has_property (lv2.plugin, port, node))
                c.properties += name;

        actual.push_back (c);
    }

    // ASSERT, so a missing or extra control port stops the test before the indexed comparison.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].symbol);
        EXPECT_EQ (actual[i].symbol, expected[i].symbol);
        EXPECT_FLOAT_EQ (actual[i].defaultValue, expected[i].defaultValue);
        EXPECT_FLOAT_EQ (actual[i].minimum, expected[i].minimum);
        EXPECT_FLOAT_EQ (actual[i].maximum, expected[i].maximum);
        // sensitivity must carry a unit of its own, not one from the units vocabulary. Every other
        // port whose expected unit is empty must have no units:unit at all.
        if (expected[i].unit.empty() && expected[i].symbol == "sensitivity")
            EXPECT_EQ (actual[i].unit, "(own unit)");
        else
            EXPECT_EQ (actual[i].unit, expected[i].unit);
        EXPECT_EQ (actual[i].properties, expected[i].properties);
    }
}

TEST (Lv2Ports, TheMetersAreControlOutputPorts)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    auto* controlPort = lv2.node (std::string (lv2Core) + "ControlPort");
    auto* outputPort = lv2.node (std::string (lv2Core) + "OutputPort");
    auto* designation = lv2.node (std::string (lv2Core) + "designation");
    auto* unitProperty = lv2.node (std::string (units) + "unit");

    std::vector<std::string> meters;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (lv2.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        // Only control outputs. Designated ones are skipped below, so what remains are the meters.
        if (! lilv_port_is_a (lv2.plugin, port, controlPort) || ! lilv_port_is_a (lv2.plugin, port, outputPort))
            continue;
        if (auto* d = lilv_port_get (lv2.plugin, port, designation))
        {
            lilv_node_free (d); // the latency
            continue;
        }

        LilvNode *min = nullptr, *max = nullptr;
        // The default is not needed, so its out-argument is null. min and max come back as owned
        // nodes.
        lilv_port_get_range (lv2.plugin, port, nullptr, &min, &max);
        auto* unit = lilv_port_get (lv2.plugin, port, unitProperty);
        // Each meter becomes "symbol min..max unitURI", with the range truncated to int: for
        // example "gainReduction 0..36" followed by the full db URI.
        meters.push_back (text (lilv_port_get_symbol (lv2.plugin, port)) + " " + std::to_string ((int) lilv_node_as_float (min))
                          + ".." + std::to_string ((int) lilv_node_as_float (max)) + " " + text (unit));
        lilv_node_free (min);
        lilv_node_free (max);
        lilv_node_free (unit);
    }

    // The unit is compared as the full URI, unlike the local names used for the control inputs.
    const std::string db = std::string (units) + "db";
    EXPECT_EQ (meters, (std::vector<std::string> { "gainReduction 0..36 " + db, "mainInputLevel -100..6 " + db,
                                                   "sidechainInputLevel -100..6 " + db }));
}

/** A host that knows the plug-in only from what lilv reads: URIDs, the block length options, the audio
    and control ports; the atom ports stay unconnected, so no patch message ever reaches the plug-in. */
class LilvControlPortHost
{
public:
    // One block length serves three places: the host's block-length options, each run, and
    // referenceRender's blocks. That is what makes the two renders line up sample for sample.
    static constexpr uint32_t blockSize = 256;

    explicit LilvControlPortHost (Lv2World& world) : lv2 (world)
    {
        // lilv returns null if instantiation fails. ready() reports this, and every test asserts
        // it.
        instance = lilv_plugin_instantiate (lv2.plugin, qsp::test::host::sampleRate, features.instanceFeatures());

        // One float per port of every kind, so an index into controls is the port index. The
        // vector is never resized afterwards, because the plug-in holds pointers into it.
        controls.resize (lilv_plugin_get_num_ports (lv2.plugin), 0.0f);
        std::vector<float> defaults (controls.size());
        // Ports without a default get NaN here, which is replaced by 0 before the port is
        // connected.
        lilv_plugin_get_port_ranges_float (lv2.plugin, nullptr, nullptr, defaults.data());
        auto* controlPort = lv2.node (std::string (lv2Core) + "ControlPort");
        // Stops at once when instantiation failed, leaving every port unconnected. Only control
        // ports are connected to their slot; the audio ports are connected in render.
        for (uint32_t i = 0; i < controls.size() && instance != nullptr; ++i)
            if (lilv_port_is_a (lv2.plugin, lilv_plugin_get_port_by_index (lv2.plugin, i), controlPort))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
    }

    ~LilvControlPortHost()
    {
        // Freed in the destructor body, before the features member it was instantiated with is
        // destroyed.
        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    bool ready() const { return instance != nullptr; }
    LilvInstance* getInstance() const { return instance; }
    LV2_URID_Map* getMap() { return features.map(); }

    /** The control port of a symbol, as a host sets it. */
    float& control (const char* symbol)
    {
        // Looks up the symbol on every call. The result is the very float the port is connected
        // to: writing it sets what the plug-in reads on the next run, and reading it after a run
        // gives what an output port wrote. controls.at throws on an index out of range.
        auto* s = lilv_new_string (lv2.world.get(), symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (lv2.plugin, s);
        lilv_node_free (s);
        return controls.at (lilv_port_get_index (lv2.plugin, port));
    }

    /** The material through the instance, block by block; beforeBlock(index) may move the controls. */
    std::vector<float> render (const std::function<void (int)>& beforeBlock)
    {
        // Local buffers for ports 0 to 5: main in L/R, sidechain L/R, out L/R, the first six ports
        // in the order the audio-port test expects. They are connected anew on each call, since
        // they live only for this call.
        std::array<std::array<float, blockSize>, 6> audio {};
        for (uint32_t port = 0; port < 6; ++port)
            lilv_instance_connect_port (instance, port, audio[port].data());
        // Each render activates the instance and deactivates it at the end, so render can run
        // again on the same instance.
        lilv_instance_activate (instance);

        const auto material = qsp::test::host::makeMaterial();
        std::vector<float> left, right;
        int block = 0;
        // Only whole blocks are rendered. With 1000 samples of material, three blocks (768
        // samples) run and the last 232 are dropped, the same as in referenceRender.
        for (size_t start = 0; start + blockSize <= material.mainLeft.size(); start += blockSize, ++block)
        {
            // Runs before the inputs are copied and before the run, so a control change takes
            // effect in that same block.
            beforeBlock (block);
            for (uint32_t i = 0; i < blockSize; ++i)
            {
                audio[0][i] = material.mainLeft[start + i];
                audio[1][i] = material.mainRight[start + i];
                audio[2][i] = material.scLeft[start + i];
                audio[3][i] = material.scRight[start + i];
            }
            lilv_instance_run (instance, blockSize);
            left.insert (left.end(), audio[4].begin(), audio[4].end());
            right.insert (right.end(), audio[5].begin(), audio[5].end());
        }

        lilv_instance_deactivate (instance);
        // Returns all left samples followed by all right samples, the same layout as
        // referenceRender, so the two compare element by element.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

private:
    Lv2World& lv2;
    // Built with the block length it advertises to the plug-in. It is initialised before the
    // constructor body runs, where it is first used.
    qsp::test::Lv2HostFeatures features { (int32_t) blockSize };
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
};

/** The same material through the product's processor in this process, with the parameters set to the
    same values before each block: what every format of the plug-in renders. */
std::vector<float> referenceRender (const std::function<void (int, QSP::PluginProcessor&)>& beforeBlock)
{
    QSP::PluginProcessor processor;
    auto layout = processor.getBusesLayout();
    // Bus 1 is made stereo so the four-channel buffer holds main L/R in channels 0 and 1 and
    // sidechain L/R in channels 2 and 3. The processor writes its output in place over channels 0
    // and 1.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.prepareToPlay (qsp::test::host::sampleRate, (int) LilvControlPortHost::blockSize);

    const auto material = qsp::test::host::makeMaterial();
    // Reused from block to block. All four channels are overwritten before each processBlock, so
    // no output from the previous block leaks into the input.
    juce::AudioBuffer<float> buffer (4, (int) LilvControlPortHost::blockSize);
    juce::MidiBuffer midi;
    std::vector<float> left, right;
    int block = 0;
    for (size_t start = 0; start + LilvControlPortHost::blockSize <= material.mainLeft.size();
         start += LilvControlPortHost::blockSize, ++block)
    {
        // Called at the same point as beforeBlock in LilvControlPortHost::render, so changes land
        // in the same block on both sides.
        beforeBlock (block, processor);
        const auto n = (int) LilvControlPortHost::blockSize;
        buffer.copyFrom (0, 0, material.mainLeft.data() + start, n);
        buffer.copyFrom (1, 0, material.mainRight.data() + start, n);
        buffer.copyFrom (2, 0, material.scLeft.data() + start, n);
        buffer.copyFrom (3, 0, material.scRight.data() + start, n);
        processor.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// The value is given in the parameter's own range, for example dB, and converted to the normalised
// 0..1 value the host interface takes.
void setParameter (QSP::PluginProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (Lv2Ports, AHostThatSetsOnlyControlPortsHearsWhatThePlugInRendersWithThoseValues)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    LilvControlPortHost host (lv2);
    ASSERT_TRUE (host.ready());

    // Set before the first run, as a filter-chain's "control" does; then automation between blocks.
    host.control ("depth") = 12.0f;
    host.control ("mix") = 80.0f;
    host.control ("stereoSidechainMode") = 1.0f;
    // Changes at blocks 40, 80 and 120 act as automation between runs, on top of the three values
    // set before the first run.
    const auto actual = host.render ([&] (int block)
    {
        if (block == 40)
            host.control ("sensitivity") = -62.0f;
        if (block == 80)
            host.control ("autoRelease") = 1.0f;
        if (block == 120)
            host.control ("activeRangeHigh") = 900.0f;
    });

    // The port values set before the first run are applied here at block 0, which runs before the
    // first processBlock, so both sides start from the same values.
    const auto expected = referenceRender ([] (int block, QSP::PluginProcessor& p)
    {
        if (block == 0)
        {
            setParameter (p, "depth", 12.0f);
            setParameter (p, "mix", 80.0f);
            setParameter (p, "stereoSidechainMode", 1.0f);
        }
        if (block == 40)
            setParameter (p, "sensitivity", -62.0f);
        if (block == 80)
            setParameter (p, "autoRelease", 1.0f);
        if (block == 120)
            setParameter (p, "activeRangeHigh", 900.0f);
    });

    ASSERT_EQ (actual.size(), expected.size());
    const auto d = qsp::test::maxDifference (actual, expected);
    // Worst difference exactly 0: the LV2 run must be sample-identical to the in-process
    // processor.
    EXPECT_EQ (d.worst, 0.0f) << qsp::test::describe (d, actual, expected);

    // The meters after the last block: the kick-like bursts duck, the noise on the main inputs reads
    // about -13 dBFS RMS (uniform noise of 0.4).
    EXPECT_GT (host.control ("gainReduction"), 3.0f);
    EXPECT_LE (host.control ("gainReduction"), 12.0f) << "at most the depth the port set";
    EXPECT_NEAR (host.control ("mainInputLevel"), -12.7f, 1.0f);
    EXPECT_GT (host.control ("sidechainInputLevel"), -60.0f);

    // The controls did something: the same material with the defaults sounds different.
    const auto withDefaults = referenceRender ([] (int, QSP::PluginProcessor&) {});
    // Keeps the comparison above from passing merely because both sides ignored the parameters.
    EXPECT_GT (qsp::test::maxDifference (actual, withDefaults).worst, 0.01f);
}

TEST (Lv2Ports, EachFactoryPresetCarriesItsValuesForTheControlPorts)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    std::map<std::string, LV2_URID> urids;
    // A minimal URID map. Each new URI gets the next id starting at 1, so 0 is never returned, and
    // a repeated URI keeps its first id because emplace does not overwrite. The first URI maps to
    // 1, the second to 2, and the first again to 1.
    LV2_URID_Map map { &urids, [] (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& table = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        return table.emplace (uri, (LV2_URID) table.size() + 1).first->second;
    } };

    auto* presetClass = lv2.node ("http://lv2plug.in/ns/ext/presets#Preset");
    lilv_world_load_resource (lv2.world.get(), lilv_plugin_get_uri (lv2.plugin)); // presets.ttl, as hosts load it
    // Every preset linked to the plug-in. The collection is the caller's and is freed after the
    // loop.
    auto* presets = lilv_plugin_get_related (lv2.plugin, presetClass);
    auto* label = lv2.node ("http://www.w3.org/2000/01/rdf-schema#label");

    std::map<std::string, std::map<std::string, float>> portValues; // preset name: symbol to value
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // Loads the preset's own resource so its port values and state are in the world before the
        // state is read.
        lilv_world_load_resource (lv2.world.get(), preset);
        auto* name = lilv_world_get (lv2.world.get(), preset, label, nullptr);
        auto* state = lilv_state_new_from_world (lv2.world.get(), &map, preset);
        ASSERT_NE (state, nullptr) << text (preset);

        // Keyed by the preset's rdfs:label. Two presets with the same label would share one entry,
        // and the size check below would then fail.
        auto& values = portValues[text (name)];
        // The callback keeps only float-sized values. A capture-free lambda converts to the plain
        // function pointer lilv takes.
        lilv_state_emit_port_values (state, [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
        {
            if (size == sizeof (float))
                (*static_cast<std::map<std::string, float>*> (user))[symbol] = *static_cast<const float*> (value);
        }, &values);
        lilv_state_free (state);
        lilv_node_free (name);
    }
    lilv_nodes_free (presets);

    // One preset entry per factory preset, matched by name.
    ASSERT_EQ (portValues.size(), QSP::Presets::FACTORY_PRESETS.size());
    for (const auto& preset : QSP::Presets::FACTORY_PRESETS)
    {
        SCOPED_TRACE (preset.name);
        const auto& values = portValues[preset.name];
        // Each parameter in the table must have exactly one port value, with none extra. values.at
        // throws on a missing symbol.
        ASSERT_EQ (values.size(), QSP::Params::table.size());
        for (const auto& parameter : QSP::Params::table)
            EXPECT_FLOAT_EQ (values.at (parameter.id.toStdString()), parameter.get (preset.settings)) << parameter.id;
    }
}

TEST (Lv2Ports, AStateFromASessionWithoutPortValuesKeepsItsValues)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    LilvControlPortHost host (lv2);
    ASSERT_TRUE (host.ready());

    // A host reloading a session saved before the plug-in had control ports: it restores the state and
    // leaves every port at its default. The first run must not take those defaults over the state.
    auto* presetUri = lv2.node (QSP_LV2_URI + std::string (":factory2")); // Kick to Bass - Tight
    lilv_world_load_resource (lv2.world.get(), lilv_plugin_get_uri (lv2.plugin));
    lilv_world_load_resource (lv2.world.get(), presetUri);
    auto* state = lilv_state_new_from_world (lv2.world.get(), host.getMap(), presetUri);
    ASSERT_NE (state, nullptr);
    // A null set-value callback restores only the plug-in's own state and applies no port values,
    // so every control slot stays at the default the host connected.
    lilv_state_restore (state, host.getInstance(), nullptr, nullptr, 0, nullptr);
    lilv_state_free (state);

    const auto actual = host.render ([] (int) {});
    // The reference loads factory preset index 1, the one the :factory2 URI names here, before the
    // first block. An exact match shows the first run did not replace the restored state with the
    // port defaults.
    const auto expected = referenceRender ([] (int block, QSP::PluginProcessor& p)
    {
        if (block == 0)
            p.getPresetManager().loadFactoryPreset (1);
    });
    const auto d = qsp::test::maxDifference (actual, expected);
    EXPECT_EQ (d.worst, 0.0f) << qsp::test::describe (d, actual, expected);
}

// The listen switch through the LV2: its port plays what the ducking removes, and a state saved while it
// does (port values and the plug-in's own state) brings it back in a new instance.
TEST (Lv2Ports, ListenToTheRemovedPartThroughItsPortAndBackFromASavedState)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    // What the listen switch plays through the in-process processor. Both LV2 renders below must
    // match it exactly.
    const auto removed = referenceRender ([] (int block, QSP::PluginProcessor& p)
    {
        if (block == 0)
            setParameter (p, "listen", 1.0f);
    });

    LilvControlPortHost saving (lv2);
    ASSERT_TRUE (saving.ready());
    saving.control ("listen") = 1.0f;
    const auto heard = saving.render ([] (int) {});
    ASSERT_EQ (heard.size(), removed.size());
    EXPECT_EQ (qsp::test::maxDifference (heard, removed).worst, 0.0f);

    // Port-value callback for saving: it reports each port's current slot as an atom:Float, with
    // the type mapped through the host's own map. The pointer it returns into controls stays valid
    // while saving lives.
    const auto portValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& host = *static_cast<LilvControlPortHost*> (user);
        *size = sizeof (float);
        *type = host.getMap()->map (host.getMap()->handle, LV2_ATOM__Float);
        return &host.control (symbol);
    };
    // Saves both the port values, through portValue, and the plug-in's own state from the running
    // instance.
    auto* state = lilv_state_new_from_instance (lv2.plugin, saving.getInstance(), saving.getMap(), nullptr, nullptr,
                                                nullptr, nullptr, portValue, &saving, 0, nullptr);
    ASSERT_NE (state, nullptr);

    // A second, separate instance that has never seen listen set.
    LilvControlPortHost restoring (lv2);
    ASSERT_TRUE (restoring.ready());
    const auto setPort = [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
    {
        if (size == sizeof (float))
            static_cast<LilvControlPortHost*> (user)->control (symbol) = *static_cast<const float*> (value);
    };
    // lilv calls setPort for each saved port value, writing into restoring's slots, and also
    // restores the plug-in's own state.
    lilv_state_restore (state, restoring.getInstance(), setPort, &restoring, 0, nullptr);
    lilv_state_free (state);
    EXPECT_EQ (restoring.control ("listen"), 1.0f);

    const auto restored = restoring.render ([] (int) {});
    EXPECT_EQ (qsp::test::maxDifference (restored, removed).worst, 0.0f);
}

/** The plug-in's window in a host of the test's own: a parent window on the X server, the instance
    shared with it, and the writes it makes to the host's ports. */
class Lv2Window
{
public:
    // XOpenDisplay opens the display named by DISPLAY. If that fails, every handle stays null and
    // open() reports false.
    Lv2Window (Lv2World& lv2, LilvControlPortHost& host) : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        // A 900 by 700 parent window, mapped and synced, so the window exists on the server before
        // the plug-in's window is embedded in it.
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        // Uses the first UI lilv lists for the plug-in. The file paths parsed from its URIs are
        // freed with lilv_free once instantiation is done.
        auto* uis = lilv_plugin_get_uis (lv2.plugin);
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        // Loads the UI binary directly and takes descriptor 0 from its entry point. If either step
        // fails, descriptor stays null and the window is not created.
        library = dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            if (auto* entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")))
                descriptor = entry (0);

        // instance-access hands the UI the plug-in instance's handle in this process. The parent
        // feature carries the X window, and map is the host's, so URIDs agree between the UI and
        // the instance. The array ends with null.
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (host.getInstance()) };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature mapFeature { LV2_URID__map, host.getMap() };
        const LV2_Feature* features[] { &instanceFeature, &parentFeature, &mapFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        // Lv2Window::write is the UI's port-write callback, and this object is its controller, so
        // every float the UI writes to a port lands in writes.
        if (descriptor != nullptr)
            handle = descriptor->instantiate (descriptor, QSP_LV2_URI, bundlePath, &Lv2Window::write, this, &widget, features);

        lilv_free (binaryPath);
        lilv_free (bundlePath);
        lilv_uis_free (uis);
    }

    // cleanup runs before dlclose, because the cleanup code lives in the library. The X window is
    // destroyed after the UI is gone.
    ~Lv2Window()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    bool open() const { return handle != nullptr; }

    /** Gives the window the host's idle calls for a while, as a host's UI thread does. */
    void idleFor (std::chrono::milliseconds duration)
    {
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        // Calls idle about every 5 ms until the time is up, so 300 ms gives at most about 60
        // calls.
        for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;)
        {
            idle->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::map<uint32_t, float> writes; // port index: the last value written

private:
    // Protocol 0 is the float-port protocol. Writes with any other protocol or size are ignored.
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof (float))
            static_cast<Lv2Window*> (controller)->writes[port] = *static_cast<const float*> (buffer);
    }

    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
};

TEST (Lv2Ports, AStateRestoredWhileTheWindowIsOpenReachesTheHostsPorts)
{
    // The UI needs an X server, so without DISPLAY the test is skipped rather than failed.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (ctest runs this binary under xvfb-run)";

    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    LilvControlPortHost host (lv2);
    ASSERT_TRUE (host.ready());
    // One full render first, so the control values the host set have reached the plug-in before
    // its window opens.
    host.render ([] (int) {}); // the ports as the host set them, seen by the plug-in

    Lv2Window window (lv2, host);
    ASSERT_TRUE (window.open());
    // With nothing changed since the render, the UI must not echo the port values back to the
    // host.
    window.idleFor (std::chrono::milliseconds (300));
    EXPECT_TRUE (window.writes.empty()) << "nothing changed, nothing is written";

    // A factory preset's state alone (not its port values), as a host restoring a saved state applies it.
    auto* presetUri = lv2.node (QSP_LV2_URI + std::string (":factory2")); // Kick to Bass - Tight
    lilv_world_load_resource (lv2.world.get(), lilv_plugin_get_uri (lv2.plugin));
    lilv_world_load_resource (lv2.world.get(), presetUri);
    auto* state = lilv_state_new_from_world (lv2.world.get(), host.getMap(), presetUri);
    ASSERT_NE (state, nullptr) << text (presetUri);
    // Restores only the plug-in's own state, with no port values, so the window itself has to
    // carry the new values to the host's ports.
    lilv_state_restore (state, host.getInstance(), nullptr, nullptr, 0, nullptr);
    lilv_state_free (state);
    // Gives the UI time to see the restored state and write the ports.
    window.idleFor (std::chrono::milliseconds (500));

    // Index 1, the same preset the :factory2 URI names.
    const auto& preset = QSP::Presets::FACTORY_PRESETS[1];
    std::map<std::string, float> written;
    // Turns the port indices the UI wrote into port symbols, so they can be compared with the
    // parameter ids.
    for (const auto& [port, value] : window.writes)
        written[text (lilv_port_get_symbol (lv2.plugin, lilv_plugin_get_port_by_index (lv2.plugin, port)))] = value;

    for (const auto& parameter : QSP::Params::table)
    {
        const auto value = parameter.get (preset.settings);
        // A parameter whose preset value exactly equals its default must not be written. Every
        // other parameter must be written with the preset's value.
        if (juce::exactlyEqual (value, parameter.defaultValue()))
            EXPECT_EQ (written.count (parameter.id.toStdString()), 0u) << parameter.id << ": unchanged, not written";
        else
            EXPECT_FLOAT_EQ (written[parameter.id.toStdString()], value) << parameter.id;
    }
}
}
