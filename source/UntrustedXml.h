#pragma once

#include "Quellspan.h"

#include <memory>

namespace QSP::UntrustedXml
{
/** Parses bytes from outside (a host's saved state, a preset file) as an XML document in UTF-8: the text up to
    the first zero byte, after a UTF-8 byte-order mark if there is one. Every malformed UTF-8 sequence is
    replaced by U+FFFD first: JUCE's parser steps over a multi-byte character by its first byte alone, and
    would read past the end of a text that ends in a broken one. Null when the text is no document. */
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);
}
