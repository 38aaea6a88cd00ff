#include "state/StateBlock.h"
#include "state/ParameterTree.h"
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
    juce::ValueTree documentIn (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length <= 0)
            return {};

        const auto textBytes = (size_t) std::min (length, sizeInBytes - headerSize);
        if (textBytes > maxTextBytes)
            return {};

        return UntrustedXml::parse (bytes + headerSize, textBytes);
    }

    /** The first parameter tree inside the wrapper, taken out of it. */
    juce::ValueTree firstParameterTreeIn (juce::ValueTree& wrapper)
    {
        for (auto child : wrapper)
        {
            if (ParameterState::isParameterTree (child))
            {
                wrapper.removeChild (child, nullptr);
                return child;
            }
        }

        return {};
    }

    /** The document a block holds for this parameter tree, as the value tree's own XML conversion makes it. */
    std::unique_ptr<juce::XmlElement> documentFor (const juce::ValueTree& parameterTree)
    {
        auto document = std::make_unique<juce::XmlElement> (rootType);
        document->setAttribute (versionProperty, currentVersion);
        if (auto tree = parameterTree.createXml())
            document->addChildElement (tree.release());
        return document;
    }

    /** The bytes of the block's text around the parameter tree: the declaration and the wrapper element. */
    size_t wrapperLength()
    {
        static const auto length = []
        {
            const juce::ValueTree empty { ParameterState::treeType };
            juce::MemoryOutputStream text;
            documentFor (empty)->writeTo (text, juce::XmlElement::TextFormat().singleLine());
            return text.getDataSize() - UntrustedXml::oneLineLength (empty);
        }();
        return length;
    }
}

void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination)
{
    const auto parameterTree = parameters.copyState();
    if (parameterTree.isValid())
        juce::AudioProcessor::copyXmlToBinary (*documentFor (parameterTree), destination);
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    auto document = documentIn (data, sizeInBytes);
    if (! document.isValid())
        return {};

    // Every version so far (and the legacy bare tree) stores the same parameter tree, so the version is not
    // needed to read it; a later format that changes the tree would convert older documents here.
    if (document.getType().toString().equalsIgnoreCase (rootType.toString()))
        return firstParameterTreeIn (document);

    if (ParameterState::isParameterTree (document))
        return document;

    return {};
}

bool wouldReadBack (const juce::ValueTree& parameterTree)
{
    if (! UntrustedXml::isWithinCaps (parameterTree, 1, 1, 1))
        return false;

    return UntrustedXml::oneLineLength (parameterTree) + wrapperLength() <= maxTextBytes;
}
}
