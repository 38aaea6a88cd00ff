#pragma once

#include "Quellspan.h"

#include <memory>

namespace QSP::UntrustedXml
{
/** Parses bytes from outside (a host's saved state, a preset file) as an XML document in UTF-8: the text up to
    the first zero byte, after a UTF-8 byte-order mark if there is one. Null when the text is not a well-formed
    document.

    JUCE's parser is lenient and not safe on hostile text: it steps over a multi-byte character by its first
    byte alone (reading past the end of a text that ends in a broken one), loops forever on some malformed
    tags and on a processing instruction followed by text inside an element, recurses once per nesting level
    and expands entities a document type defines. So malformed UTF-8 is replaced by U+FFFD first, and only a
    well-formed document, nested at most `maxDepth` deep, without an internal document type subset, without
    processing instructions inside elements and with only the predefined entities and character references,
    reaches JUCE's parser. */
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

/** Deeper than any document of ours (three levels) will ever need. */
inline constexpr int maxDepth = 32;
}
