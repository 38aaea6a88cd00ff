// The factory presets as hosts list and load them: the LV2 bundle's presets through JUCE's LV2 host (lilv)
// and the .vstpreset files through JUCE's VST3 host, each compared with what the plug-in's own preset bar
// sets (reference_presets, built from the core library).
#include "HostTestPaths.h"
#include "Vst3PresetFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace
{
struct ReferencePreset
{
    juce::String name;
    std::map<juce::String, double> values;
};

std::vector<ReferencePreset> referencePresets()
{
    juce::ChildProcess child;
    if (! child.start (QSP_REFERENCE_PRESETS, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (30000) || child.getExitCode() != 0)
        return {};

    std::vector<ReferencePreset> presets;
    for (const auto& line : juce::StringArray::fromLines (output.trim()))
    {
        ReferencePreset preset { line.upToFirstOccurrenceOf ("\t", false, false), {} };
        for (const auto& token : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("\t", false, false), " ", ""))
            if (token.contains ("="))
                preset.values[token.upToFirstOccurrenceOf ("=", false, false)] = token.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        presets.push_back (preset);
    }
    return presets;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const char* path)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

/** The plug-in's own state block inside what a JUCE host saves: LV2 keeps it as base64 text under the
    wrapper's state key, VST3 as the component state (followed by JUCE's private data). */
juce::MemoryBlock pluginStateBlock (juce::AudioPluginInstance& plugin, bool isLv2)
{
    juce::MemoryBlock hostState, block;
    plugin.getStateInformation (hostState);

    if (isLv2)
    {
        const auto text = hostState.toString().fromFirstOccurrenceOf (QSP_LV2_URI ":StateString", false, false)
                              .fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        block.fromBase64Encoding (text);
    }
    else if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (const auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    }
    return block;
}

/** The parameter values the plug-in holds, read from its own saved state ("PARAM" id and real value). */
std::map<juce::String, double> pluginValues (juce::AudioPluginInstance& plugin, bool isLv2)
{
    std::map<juce::String, double> values;
    const auto block = pluginStateBlock (plugin, isLv2);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        if (const auto* tree = xml->getChildByName ("PARAMETERS"))
            for (const auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

void expectSameValues (const std::map<juce::String, double>& actual, const ReferencePreset& expected)
{
    ASSERT_EQ (actual.size(), 12u) << "the plug-in's state does not hold its twelve parameters";
    for (const auto& [id, value] : expected.values)
    {
        const auto found = actual.find (id);
        ASSERT_NE (found, actual.end()) << id;
        EXPECT_NEAR (found->second, value, 1.0e-6 * std::max (1.0, std::abs (value))) << expected.name << ": " << id;
    }
}

/** Loads a .vstpreset file's content the way JUCE-based hosts do, through the instance's VST3 extensions. */
bool setVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& d) : preset (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }

        const juce::MemoryBlock& preset;
        bool loaded = false;
    };

    Visitor visitor (data);
    plugin.getExtensions (visitor);
    return visitor.loaded;
}

class FactoryPresetsInHosts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presets = referencePresets();
        ASSERT_EQ (presets.size(), 14u) << "reference_presets failed";
    }

    /** Another preset whose values differ in at least one parameter, loaded first so that every load
        has something to change. */
    const ReferencePreset& different (size_t index) const { return presets[(index + 5) % presets.size()]; }

    std::vector<ReferencePreset> presets;
};

TEST_F (FactoryPresetsInHosts, Lv2HostListsExactlyTheFactoryPresetsAndEachSetsItsValues)
{
    juce::LV2PluginFormat format;
    auto plugin = load (format, QSP_LV2_BUNDLE);
    ASSERT_NE (plugin, nullptr);

    // The host's preset list (JUCE shows LV2 presets as programs): the fourteen names and no "Init".
    std::map<juce::String, int> programs;
    for (int p = 0; p < plugin->getNumPrograms(); ++p)
        programs[plugin->getProgramName (p)] = p;
    ASSERT_EQ (plugin->getNumPrograms(), 14);
    for (const auto& preset : presets)
        ASSERT_EQ (programs.count (preset.name), 1u) << "no LV2 preset named " << preset.name;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        plugin->setCurrentProgram (programs.at (different (i).name));
        expectSameValues (pluginValues (*plugin, true), different (i));

        plugin->setCurrentProgram (programs.at (presets[i].name));
        expectSameValues (pluginValues (*plugin, true), presets[i]);
    }
}

TEST_F (FactoryPresetsInHosts, Vst3PresetFilesEachSetTheirValues)
{
    EXPECT_EQ (qsp::test::allVst3PresetFiles().size(), 14) << QSP_VST3_PRESET_DIR;

    juce::VST3PluginFormat format;
    auto plugin = load (format, QSP_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr);

    const auto loadPresetFile = [&] (const juce::String& name)
    {
        juce::MemoryBlock data;
        return qsp::test::vst3PresetFile (name).loadFileAsData (data)
            && setVst3Preset (*plugin, data);
    };

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        ASSERT_TRUE (loadPresetFile (different (i).name));
        expectSameValues (pluginValues (*plugin, false), different (i));

        ASSERT_TRUE (loadPresetFile (presets[i].name));
        expectSameValues (pluginValues (*plugin, false), presets[i]);
    }

    // A preset file of another plug-in is refused (the class ID in its header names another component).
    juce::MemoryBlock data;
    ASSERT_TRUE (qsp::test::vst3PresetFile (presets[3].name).loadFileAsData (data));
    static_cast<char*> (data.getData())[8] = static_cast<char*> (data.getData())[8] == 'A' ? 'B' : 'A';
    EXPECT_FALSE (setVst3Preset (*plugin, data));
    expectSameValues (pluginValues (*plugin, false), presets.back());
}
}
