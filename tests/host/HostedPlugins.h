#pragma once

// The built VST3 and LV2 binaries as a host loads them through JUCE's hosting classes.
#include "HostMaterial.h"
#include "HostTestPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace qsp::test::host
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    const char* path;
};

inline std::vector<Format> formats()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, QSP_VST3_BUNDLE },
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, QSP_LV2_BUNDLE },
    };
}

struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

inline Loaded load (const Format& f)
{
    Loaded l { f.create(), nullptr };
    juce::OwnedArray<juce::PluginDescription> found;
    l.format->findAllTypesForFile (found, f.path);
    if (found.isEmpty())
        return l;

    juce::String error;
    l.instance = l.format->createInstanceFromDescription (*found[0], qsp::test::host::sampleRate, 512, error);
    return l;
}

inline bool setSidechain (juce::AudioPluginInstance& plugin, bool enabled)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (1) = enabled ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return plugin.setBusesLayout (layout);
}

/** A hosted parameter by our ID: LV2 hosts know it by a URI ending in it, VST3 hosts by its JUCE ID. */
inline juce::AudioProcessorParameter* findByIdSuffix (const juce::Array<juce::AudioProcessorParameter*>& params,
                                                      const char* id)
{
    for (auto* p : params)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID().endsWith (juce::String (":") + id))
                return p;
    return nullptr;
}
}
