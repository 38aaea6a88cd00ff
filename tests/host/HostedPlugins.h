/*
 * Loads the built plug-in binaries through JUCE's hosting classes and drives them for the tests.
 * formats() pairs each format's factory with its bundle path, and load() turns one entry into a
 * running instance. Once the sidechain bus is set with setSidechain, processBlocks feeds Material
 * through the instance in blocks and collects its output. findByIdSuffix locates a hosted
 * parameter from the plug-in's own ID.
 */
#pragma once

// The built VST3 and LV2 binaries as a host loads them through JUCE's hosting classes.
#include "HostMaterial.h"
#include "HostTestPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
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
    // Declared after format, so it is destroyed first, while the format object that created it
    // still exists.
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

inline Loaded load (const Format& f)
{
    Loaded l { f.create(), nullptr };
    juce::OwnedArray<juce::PluginDescription> found;
    l.format->findAllTypesForFile (found, f.path);
    // When the bundle yields no description, instance stays null, and callers check for that.
    if (found.isEmpty())
        return l;

    juce::String error;
    // The 512 only serves creation; processBlocks prepares again with its own block size. The
    // error text is dropped, so a failure shows only as a null instance.
    l.instance = l.format->createInstanceFromDescription (*found[0], qsp::test::host::sampleRate, 512, error);
    return l;
}

inline bool setSidechain (juce::AudioPluginInstance& plugin, bool enabled)
{
    auto layout = plugin.getBusesLayout();
    // Input bus 1 is the sidechain. With a single input bus there is none to switch, so this
    // reports false.
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (1) = enabled ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    return plugin.setBusesLayout (layout);
}

/** Runs the material through a hosted instance block by block, the sidechain channels only when asked;
    beforeBlock(index) runs before each block. Returns left then right output, like the reference. */
inline std::vector<float> processBlocks (juce::AudioPluginInstance& plugin, int blockSize, bool sidechain,
                                         const Material& m, const std::function<void (int)>& beforeBlock = {})
{
    plugin.prepareToPlay (qsp::test::host::sampleRate, blockSize);
    // With a stereo sidechain enabled there are four inputs, so channels 2 and 3 exist for the
    // copies below.
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> left, right;

    int block = 0;
    for (size_t start = 0; start < m.mainLeft.size(); start += (size_t) blockSize, ++block)
    {
        if (beforeBlock)
            beforeBlock (block);

        // The last block may be short: 24000 samples in blocks of 512 give 46 full blocks and one
        // of 448.
        const int n = (int) std::min ((size_t) blockSize, m.mainLeft.size() - start);
        // Reallocation is avoided, and clear() zeroes every channel not copied into, such as the
        // sidechain when it is off.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, m.mainLeft.data() + start, n);
        buffer.copyFrom (1, 0, m.mainRight.data() + start, n);
        if (sidechain)
        {
            buffer.copyFrom (2, 0, m.scLeft.data() + start, n);
            buffer.copyFrom (3, 0, m.scRight.data() + start, n);
        }
        plugin.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }

    plugin.releaseResources();
    // The result holds twice the material's length, all of left before all of right.
    left.insert (left.end(), right.begin(), right.end());
    return left;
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
