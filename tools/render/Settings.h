#pragma once

#include "plugin/PluginProcessor.h"

namespace QSP::Render
{
/** Applies a preset by the name the preset menu shows: a factory preset, else a user preset file.
    Throws ToolError for an unknown name (listing the valid ones) or an unreadable preset file.
    The one place that knows how presets are found, so it can move to QSP::PresetManager unchanged. */
void applyPreset (QSP::PluginProcessor& processor, const juce::String& name);

/** Sets one parameter, given by ID, from text in the parameter's own units, snapped to its step.
    Throws ToolError for an unknown ID (listing the valid ones) or a value it cannot take. */
void applySetting (QSP::PluginProcessor& processor, const juce::String& id, const juce::String& value);

/** The current value of every parameter in host order: numbers in real units, switches as booleans,
    the sidechain mode by its choice name. */
juce::var describeSettings (QSP::PluginProcessor& processor);

/** Lines of "ID  range, default" for --help. */
juce::String parameterTable (QSP::PluginProcessor& processor);

/** The factory presets and where user presets are looked up, for --help. */
juce::String presetList();

/** Where user presets live: "Velmora/Quellspan/Presets" in the user's application-data folder. */
juce::File userPresetDirectory();
}
