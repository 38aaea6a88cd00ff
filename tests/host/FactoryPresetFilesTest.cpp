// The state each generated host preset file carries (the LV2 bundle's presets.ttl and the .vstpreset
// files), restored into the core processor as a host restores it: the plug-in's own preset bar then shows
// that factory preset, unmodified, whatever it showed before.
#include "presets/FactoryPresets.h"
#include "HostTestPaths.h"
#include "Vst3PresetFiles.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <thread>

namespace
{
using QSP::Presets::FACTORY_PRESETS;

struct PresetFileState
{
    juce::String name;
    juce::MemoryBlock state;
};

/** label and state string of each pset:Preset in presets.ttl, in file order. */
std::vector<PresetFileState> lv2PresetStates()
{
    // The lazy [\s\S]*? pieces tie each match to one preset: from "a pset:Preset ;" to the nearest
    // label, then to the nearest StateString after it, whose predicate is the bundle URI spliced
    // between the two raw literals; group 1 is the label, group 2 the base64 state.
    const auto text = juce::File (QSP_LV2_BUNDLE).getChildFile ("presets.ttl").loadFileAsString().toStdString();
    const std::regex preset (R"re(a pset:Preset ;[\s\S]*?rdfs:label "([^"]*)"[\s\S]*?<)re" QSP_LV2_URI R"re(:StateString> "([^"]*)")re");

    std::vector<PresetFileState> states;
    for (auto it = std::sregex_iterator (text.begin(), text.end(), preset); it != std::sregex_iterator(); ++it)
    {
        // The label is read as UTF-8, as factoryIndexOf reads the FACTORY_PRESETS names, so the
        // two compare equal.
        PresetFileState s { juce::String::fromUTF8 ((*it)[1].str().c_str()), {} };
        // The decode result is not checked here; a state that ends up empty fails the size
        // assertion in expectPresetShownAfterRestore.
        s.state.fromBase64Encoding ((*it)[2].str());
        states.push_back (std::move (s));
    }
    return states;
}

/** A chunk of a .vstpreset file ("Comp", the component state; "Info", the meta-information), found
    through its chunk list; empty when there is none. */
juce::MemoryBlock vst3Chunk (const juce::File& file, const char* chunkId)
{
    juce::MemoryBlock data;
    // The header is read as a 4-byte "VST3" tag and an 8-byte chunk-list offset at byte 40, so
    // anything under 40 + 8 = 48 bytes cannot hold that offset.
    if (! file.loadFileAsData (data) || data.getSize() < 48 || std::memcmp (data.getData(), "VST3", 4) != 0)
        return {};

    juce::MemoryInputStream in (data, false);
    in.setPosition (40);
    const auto listOffset = in.readInt64();
    // An offset of zero or less means the file has no chunk list.
    if (listOffset <= 0 || ! in.setPosition (listOffset))
        return {};

    // The list is the id "List" and an entry count; each entry is a 4-byte chunk id, an 8-byte
    // offset and an 8-byte size, and no entry is read unless the id matched.
    char id[4] {};
    in.read (id, 4);
    const auto count = in.readInt();
    for (int i = 0; i < count && std::memcmp (id, "List", 4) == 0; ++i)
    {
        char chunk[4] {};
        in.read (chunk, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        // The first matching entry that lies wholly inside the file is returned. For a 1000-byte
        // file, offset 900 with size 200 ends at 1100 and is skipped.
        if (std::memcmp (chunk, chunkId, 4) == 0 && offset > 0 && size > 0 && offset + size <= (juce::int64) data.getSize())
            return juce::MemoryBlock (static_cast<const char*> (data.getData()) + offset, (size_t) size);
    }
    return {};
}

juce::MemoryBlock vst3ComponentState (const juce::File& file) { return vst3Chunk (file, "Comp"); }

std::vector<PresetFileState> vst3PresetStates()
{
    std::vector<PresetFileState> states;
    // One entry per factory preset, in FACTORY_PRESETS order; a missing or unreadable file yields
    // an empty state, which the restore check rejects.
    for (const auto& preset : FACTORY_PRESETS)
    {
        const auto name = juce::String::fromUTF8 (preset.name);
        states.push_back ({ name, vst3ComponentState (qsp::test::vst3PresetFile (name)) });
    }
    return states;
}

int factoryIndexOf (const juce::String& name)
{
    // Exact name match; -1 when no factory preset has this name.
    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
        if (name == juce::String::fromUTF8 (FACTORY_PRESETS[(size_t) i].name))
            return i;
    return -1;
}

enum class Before
{
    freshInstance,         // nothing current; the values are the defaults
    otherPresetModified,   // another factory preset, then one parameter moved
    // The same restore as freshInstance, but called from another thread, with the message loop
    // pumped afterwards.
    freshInstanceHostThread
};

void expectPresetShownAfterRestore (const PresetFileState& file, Before before)
{
    const auto index = factoryIndexOf (file.name);
    ASSERT_GE (index, 0) << "not a factory preset: " << file.name;
    ASSERT_GT (file.state.getSize(), 0u) << file.name << ": no state in the preset file";

    QSP::PluginProcessor processor;
    auto& presets = processor.getPresetManager();

    if (before == Before::otherPresetModified)
    {
        // A different preset, wrapping at the end: with 14 presets, index 13 starts from preset 0.
        presets.loadFactoryPreset ((index + 1) % QSP::Presets::numFactoryPresets);
        auto* mix = processor.getParameterTree().getParameter (QSP::Params::ID::mix);
        // 50 is in the parameter's own units, converted to 0..1 before it is set; the move is what
        // marks the preset modified.
        mix->setValueNotifyingHost (mix->convertTo0to1 (50.0f));
        ASSERT_TRUE (presets.isModified());
    }

    if (before == Before::freshInstanceHostThread)
    {
        std::thread host ([&] { processor.setStateInformation (file.state.getData(), (int) file.state.getSize()); });
        host.join();
        // Pumps the message loop in 20 ms slices, for at most 2000 ms, until the preset bar
        // reports this index; when time runs out, the checks below report the failure.
        for (int waited = 0; waited < 2000 && presets.getCurrentFactoryIndex() != index; waited += 20)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    else
    {
        processor.setStateInformation (file.state.getData(), (int) file.state.getSize());
    }

    EXPECT_EQ (presets.getCurrentFactoryIndex(), index);
    EXPECT_EQ (presets.getCurrentUserIndex(), -1);
    EXPECT_FALSE (presets.isModified());
    EXPECT_EQ (presets.getCurrentPresetName(), file.name);
    // Checks the parameter values themselves, not only the name the preset bar shows.
    EXPECT_TRUE (QSP::PresetManager::matchesFactoryPreset (processor.getParameterTree(), index));
}

TEST (FactoryPresetFiles, Lv2BundleHoldsEveryFactoryPresetOnce)
{
    const auto states = lv2PresetStates();
    ASSERT_EQ (states.size(), 14u);
    std::set<int> seen;
    for (const auto& s : states)
        seen.insert (factoryIndexOf (s.name));
    // A repeated label would make the set smaller than 14, and any name that is not a factory
    // preset would add -1.
    EXPECT_EQ (seen.size(), 14u);
    EXPECT_EQ (seen.count (-1), 0u);
}

TEST (FactoryPresetFiles, RestoringAPresetFilesStateShowsThatPresetUnmodified)
{
    // Both formats go through the same checks: each preset is restored three times, once for each
    // starting state.
    for (const auto& [format, states] : { std::pair { "LV2", lv2PresetStates() }, std::pair { "VST3", vst3PresetStates() } })
    {
        ASSERT_EQ (states.size(), 14u) << format;
        for (const auto& file : states)
        {
            for (const auto before : { Before::freshInstance, Before::otherPresetModified, Before::freshInstanceHostThread })
            {
                // The starting state is printed as its number: 0 fresh, 1 other preset modified, 2
                // restored from the host thread.
                SCOPED_TRACE (std::string (format) + " " + file.name.toStdString() + ", before: " + std::to_string ((int) before));
                expectPresetShownAfterRestore (file, before);
            }
        }
    }
}
}

namespace
{
/** The meta-information attributes of a .vstpreset file, by id. */
std::map<juce::String, juce::String> vst3MetaInfo (const juce::File& file)
{
    const auto chunk = vst3Chunk (file, "Info");
    std::map<juce::String, juce::String> attributes;
    // An Info chunk that is missing or is not MetaInfo XML gives an empty map, so every lookup
    // below falls back to "".
    if (const auto xml = juce::parseXML (chunk.toString()); xml != nullptr && xml->hasTagName ("MetaInfo"))
        for (const auto* attribute : xml->getChildWithTagNameIterator ("Attr"))
            attributes[attribute->getStringAttribute ("id")] = attribute->getStringAttribute ("value");
    return attributes;
}

TEST (FactoryPresetFiles, Vst3PresetsAreFiledByCategoryWithTheCategoryInTheirMetaInfo)
{
    const juce::File folder (QSP_VST3_PRESET_DIR);
    // Matching the factory count rules out stray files anywhere under the preset folder.
    EXPECT_EQ (qsp::test::allVst3PresetFiles().size(), QSP::Presets::numFactoryPresets) << "only the factory presets";

    for (const auto& preset : FACTORY_PRESETS)
    {
        const auto name = juce::String::fromUTF8 (preset.name);
        const auto category = juce::String::fromUTF8 (QSP::Presets::CATEGORY_NAMES[(size_t) preset.category]);
        SCOPED_TRACE (name);

        // A folder per menu category, as the LV2 banks are; "Bus / Glue" is one folder, not two.
        const auto expectedFolder = preset.category == 0 ? folder : folder.getChildFile (category.replace ("/", "-"));
        const auto file = expectedFolder.getChildFile (name + ".vstpreset");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

        const auto info = vst3MetaInfo (file);
        // count() guards at(), which would throw for a missing attribute; a missing attribute is
        // compared as "".
        EXPECT_EQ (info.count ("MediaType") ? info.at ("MediaType") : "", "VstPreset");
        EXPECT_EQ (info.count ("PlugInName") ? info.at ("PlugInName") : "", "Velmora Quellspan");
        EXPECT_EQ (info.count ("PlugInCategory") ? info.at ("PlugInCategory") : "", "Fx|Dynamics");
        EXPECT_EQ (info.count ("Name") ? info.at ("Name") : "", name);
        // Presets in category 0 must carry an empty MusicalCategory.
        EXPECT_EQ (info.count ("MusicalCategory") ? info.at ("MusicalCategory") : "", preset.category == 0 ? "" : category);
    }
}
} // namespace
