#include "state/StateBlock.h"
#include "state/ParameterState.h"
#include "state/UntrustedXml.h"

namespace QSP::StateBlock
{
namespace
{
    const juce::Identifier rootType { "VelmoraQuellspanState" };
    const juce::Identifier versionProperty { "version" };

    // The bytes "VC2!" read as a little-endian integer, as JUCE's copyXmlToBinary writes them.
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerSize = 8;

    /** The document of a block: the text after the header, its length clipped to the data present. */
    std::unique_ptr<juce::XmlElement> documentIn (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length <= 0)
            return {};

        return UntrustedXml::parse (bytes + headerSize, (size_t) std::min (length, sizeInBytes - headerSize));
    }

    juce::ValueTree firstParameterTreeIn (const juce::XmlElement& wrapper)
    {
        for (auto* child : wrapper.getChildIterator())
            if (ParameterState::isParameterTree (*child))
                return juce::ValueTree::fromXml (*child);

        return {};
    }
}

void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination)
{
    auto parameterTree = parameters.copyState();
    if (! parameterTree.isValid())
        return;

    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, currentVersion, nullptr);
    root.appendChild (parameterTree, nullptr);

    if (const auto xml = root.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    const auto xml = documentIn (data, sizeInBytes);
    if (xml == nullptr)
        return {};

    // Every version so far (and the legacy bare tree) stores the same parameter tree, so the version is not
    // needed to read it; a later format that changes the tree would convert older documents here.
    if (xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return firstParameterTreeIn (*xml);

    if (ParameterState::isParameterTree (*xml))
        return juce::ValueTree::fromXml (*xml);

    return {};
}

void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    if (auto tree = read (data, sizeInBytes); tree.isValid())
        ParameterState::replace (parameters, std::move (tree));
}
}
