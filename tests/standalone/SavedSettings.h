#pragma once

// The standalone app's settings file as the tests write and read it: the plug-in's state is one of its
// values ("filterState"), a state block in base 64.

#include "parameters/ParameterTable.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>

namespace qsp::test::standalone
{
/** A settings file whose saved plug-in state holds only "depth", in the bare older form: the app loads it,
    and the state it saves on quitting is the full current form. */
inline void writeSettingsWithDepth (const juce::File& file, double depth)
{
    juce::XmlElement tree ("PARAMETERS");
    auto* param = tree.createNewChildElement ("PARAM");
    param->setAttribute ("id", QSP::Params::ID::depth);
    param->setAttribute ("value", depth);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (tree, state);

    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "filterState");
    value->setAttribute ("val", state.toBase64Encoding());

    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (properties.writeTo (file));
}

/** The plug-in state a settings file holds; empty when it holds none. */
inline juce::MemoryBlock savedPluginState (const juce::File& file)
{
    juce::MemoryBlock state;
    if (const auto xml = juce::parseXML (file))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));
    return state;
}

/** The depth in the plug-in state a settings file holds; NaN when it holds none. */
inline double savedDepth (const juce::File& file)
{
    const auto state = savedPluginState (file);
    const auto tree = QSP::StateBlock::read (state.getData(), (int) state.getSize());
    const auto depth = tree.getChildWithProperty ("id", QSP::Params::ID::depth);
    return depth.isValid() ? (double) depth.getProperty ("value") : std::numeric_limits<double>::quiet_NaN();
}
}
