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

/** A .vstpreset file: the header naming the plug-in's component class, its state, and the chunk list. */
juce::MemoryBlock vst3PresetFile (const juce::String& manufacturerCode, const juce::String& pluginCode,
                                  const juce::MemoryBlock& componentState);

/** Writes every factory preset into the bundle folder and its manifest. */
juce::Result writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri);

/** Writes "<name>.vstpreset" for every factory preset into the folder, removing preset files of ours
    that no longer name a factory preset. */
juce::Result writeVst3Presets (const juce::File& folder, const juce::String& manufacturerCode,
                               const juce::String& pluginCode);
}
