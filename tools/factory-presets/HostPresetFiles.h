#pragma once

#include "presets/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The factory presets as the preset files of plug-in hosts. Each holds the state block the plug-in itself
    saves after applying the preset, so a host that loads it restores exactly those parameter values. */
namespace QSP::HostPresets
{
struct FactoryState
{
    const Presets::FactoryPreset& preset;
    int index;
    juce::MemoryBlock state;
};

/** The saved state of every factory preset, in table order, as the plug-in writes it after applying it. */
std::vector<FactoryState> factoryStates();

/** The LV2 URI of factory preset `index` of the plug-in `pluginUri`. */
juce::String lv2PresetUri (const juce::String& pluginUri, int index);

/** presets.ttl for the bundle: one pset:Preset per factory preset, a bank per menu category. */
juce::String lv2PresetsTurtle (const juce::String& pluginUri, const std::vector<FactoryState>& states);

/** The manifest with the presets announced (replacing an earlier announcement of ours, if any). */
juce::String lv2ManifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                     const std::vector<FactoryState>& states);

/** The plug-in as a .vstpreset file's meta-information names it. */
struct Vst3Plugin
{
    juce::String manufacturerCode, pluginCode; // the four-character registration codes
    juce::String name, category;               // "Fx|Dynamics", as the plug-in's class says
};

/** The meta-information XML of a .vstpreset file (its "Info" chunk): media type, plug-in name and
    category, the preset's name and, for a preset of a menu category, that category as its musical one. */
juce::String vst3MetaInfo (const Vst3Plugin& plugin, const Presets::FactoryPreset& preset);

/** A .vstpreset file: the header naming the plug-in's component class, its state, the meta-information
    and the chunk list. */
juce::MemoryBlock vst3PresetFile (const Vst3Plugin& plugin, const Presets::FactoryPreset& preset,
                                  const juce::MemoryBlock& componentState);

/** Where a factory preset's .vstpreset file goes below the plug-in's preset folder: in a folder of its
    menu category ("Kick to Bass/Kick to Bass - Tight.vstpreset"), as hosts show sub-folders of presets;
    a preset of no category at the top. */
juce::String vst3PresetPath (const Presets::FactoryPreset& preset);

/** Writes every factory preset into the bundle folder and its manifest. */
juce::Result writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri);

/** Writes every factory preset's .vstpreset file into the folder (at vst3PresetPath), removing preset
    files of ours that are no longer there and the category folders left empty. */
juce::Result writeVst3Presets (const juce::File& folder, const Vst3Plugin& plugin);
}
