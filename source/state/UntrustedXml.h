#pragma once

#include <juce_data_structures/juce_data_structures.h>


namespace QSP::UntrustedXml
{
/** Caps on a document from outside. A real saved state or preset holds 12 elements and about 25
    attributes with names of at most 19 bytes, three levels deep; the caps leave a few hundred times that.
    They keep reading time linear in the input: JUCE interns every distinct name in a global string pool
    (comparing whole names), and a value tree looks a property up by walking its list, both of which grow
    faster than the input. */
inline constexpr int maxDepth = 32;
inline constexpr int maxElements = 4096;
inline constexpr int maxAttributes = 4096;
inline constexpr size_t maxNameBytes = 128;

/** Parses bytes from outside (a host's saved state, a preset file) as an XML document in UTF-8: the text
    up to the first zero byte, after a UTF-8 byte-order mark if there is one. Returns the document
    element as the value tree juce::ValueTree::fromXml would make of it (text is dropped, a "base64:"
    attribute that decodes becomes binary data); invalid when the text is not a well-formed document or
    goes beyond the caps.

    Malformed UTF-8 is replaced by U+FFFD. Raw control characters are read as they are, and so are
    references to them, because JUCE's writer emits them that way. Only the predefined entities and
    character references are known; a document type is skipped, never read, so nothing expands. */
juce::ValueTree parse (const void* data, size_t size);

/** True when the tree, written out as XML, stays within the caps: how a tree that came from outside is kept
    from becoming a document that our own reading refuses. The extra counts are for what the writer adds
    around it (a wrapper element and its attributes). */
bool isWithinCaps (const juce::ValueTree& tree, int extraDepth, int extraElements, int extraAttributes);

/** The number of bytes juce::XmlElement writes for the tree's XML on one line (no declaration), counted
    without writing it: JUCE's writer takes a virtual call per character. */
size_t oneLineLength (const juce::ValueTree& tree);
}
