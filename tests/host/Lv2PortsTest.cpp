// The built LV2 bundle's ports as lilv, the library most Linux hosts read plug-ins with (Ardour, jalv,
// PipeWire's filter-chain, Carla), reads them.
#include "HostTestPaths.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* portGroups = "http://lv2plug.in/ns/ext/port-groups#";

/** A lilv world that has loaded the build tree's bundle only, and the plug-in in it. */
class Lv2World
{
public:
    Lv2World()
    {
        const auto bundleUri = "file://" + std::string (QSP_LV2_BUNDLE) + "/";
        auto* bundle = lilv_new_uri (world.get(), bundleUri.c_str());
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);

        auto* uri = node (QSP_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
    }

    ~Lv2World()
    {
        for (auto* n : nodes)
            lilv_node_free (n);
    }

    /** A URI node, freed with the world. */
    LilvNode* node (const std::string& uri)
    {
        nodes.push_back (lilv_new_uri (world.get(), uri.c_str()));
        return nodes.back();
    }

    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };

private:
    std::vector<LilvNode*> nodes;
};

std::string text (const LilvNode* n)
{
    return n != nullptr ? lilv_node_as_string (n) : "";
}

struct AudioPort
{
    bool input;
    std::string symbol, name;
    bool sideChain;
};

TEST (Lv2Ports, TheSidechainInputsAreMarkedNamedAndGroupedAsTheSidechain)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr) << "no plug-in " << QSP_LV2_URI << " in " << QSP_LV2_BUNDLE;

    const std::vector<AudioPort> expected {
        { true, "audio_in_1", "Audio In 1", false },
        { true, "audio_in_2", "Audio In 2", false },
        { true, "sidechain_l", "Sidechain L", true },
        { true, "sidechain_r", "Sidechain R", true },
        { false, "audio_out_1", "Audio Out 1", false },
        { false, "audio_out_2", "Audio Out 2", false },
    };

    auto* audioPort = lv2.node (std::string (lv2Core) + "AudioPort");
    auto* inputPort = lv2.node (std::string (lv2Core) + "InputPort");
    auto* isSideChain = lv2.node (std::string (lv2Core) + "isSideChain");
    auto* group = lv2.node (std::string (portGroups) + "group");
    auto* sideChainOf = lv2.node (std::string (portGroups) + "sideChainOf");
    auto* mainInput = lv2.node (std::string (portGroups) + "mainInput");

    std::vector<AudioPort> actual;
    std::string sideChainGroup;
    const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        if (! lilv_port_is_a (lv2.plugin, port, audioPort))
            continue;

        auto* name = lilv_port_get_name (lv2.plugin, port);
        const bool sideChain = lilv_port_has_property (lv2.plugin, port, isSideChain);
        actual.push_back ({ lilv_port_is_a (lv2.plugin, port, inputPort),
                            text (lilv_port_get_symbol (lv2.plugin, port)), text (name), sideChain });
        lilv_node_free (name);

        if (sideChain)
            if (auto* g = lilv_port_get (lv2.plugin, port, group))
            {
                sideChainGroup = text (g);
                lilv_node_free (g);
            }
    }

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
    auto* main = lilv_world_get (lv2.world.get(), pluginUri, mainInput, nullptr);
    auto* groupNode = lv2.node (sideChainGroup);
    auto* of = lilv_world_get (lv2.world.get(), groupNode, sideChainOf, nullptr);
    EXPECT_NE (main, nullptr);
    EXPECT_EQ (text (of), text (main));
    lilv_node_free (main);
    lilv_node_free (of);
}
}
