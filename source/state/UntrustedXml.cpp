#include "state/UntrustedXml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace QSP::UntrustedXml
{
namespace
{
    /** The length of the well-formed UTF-8 character at the start of the bytes; 0 when it is malformed
        (a stray continuation byte, a cut-off or overlong sequence, a surrogate, beyond U+10FFFF). */
    size_t wellFormedLength (const juce::uint8* bytes, size_t available) noexcept
    {
        const auto lead = bytes[0];
        const size_t length = lead < 0x80                 ? 1
                            : lead >= 0xc2 && lead <= 0xdf ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                           : 0;
        if (length == 1)
            return 1;
        if (length == 0 || length > available)
            return 0;

        for (size_t i = 1; i < length; ++i)
            if ((bytes[i] & 0xc0) != 0x80)
                return 0;

        const auto second = bytes[1];
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return 0;

        return length;
    }

    /** The first byte at or after `bytes` that is not ASCII, eight bytes at a time. */
    const juce::uint8* endOfAscii (const juce::uint8* bytes, const juce::uint8* end) noexcept
    {
        constexpr juce::uint64 highBits = 0x8080808080808080ull;
        for (juce::uint64 word; end - bytes >= 8; bytes += 8)
        {
            std::memcpy (&word, bytes, sizeof (word));
            if ((word & highBits) != 0)
                break;
        }
        return std::find_if (bytes, end, [] (juce::uint8 b) { return b >= 0x80; });
    }

    /** The text up to the first zero byte, after any byte-order mark, with malformed UTF-8 replaced:
        JUCE's strings step over a character by its first byte alone and would read past the end. */
    std::string wellFormedText (const juce::uint8* bytes, const juce::uint8* end)
    {
        if (end - bytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
            bytes += 3;

        if (const auto* zero = static_cast<const juce::uint8*> (std::memchr (bytes, 0, (size_t) (end - bytes))))
            end = zero;

        std::string text;
        text.reserve ((size_t) (end - bytes));
        while (bytes < end)
        {
            const auto* asciiEnd = endOfAscii (bytes, end);
            text.append (reinterpret_cast<const char*> (bytes), (size_t) (asciiEnd - bytes));
            bytes = asciiEnd;
            if (bytes == end)
                break;

            if (const auto length = wellFormedLength (bytes, (size_t) (end - bytes)); length > 0)
            {
                text.append (reinterpret_cast<const char*> (bytes), length);
                bytes += length;
            }
            else
            {
                text.append ("\xef\xbf\xbd");
                ++bytes;
            }
        }
        return text;
    }

    bool isEncodableCharacter (juce::uint32 c) noexcept
    {
        return c > 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
    }

    /** Whether the reference at `pos` (just after its '&') is a predefined entity, or a character reference
        to a character that UTF-8 can hold. The parser would keep an unknown one as text, and would write a
        reference to character 0, a surrogate or beyond U+10FFFF as bytes that are no UTF-8 character. */
    bool isKnownReference (std::string_view text, size_t pos)
    {
        const auto rest = text.substr (pos);
        for (std::string_view entity : { "lt;", "gt;", "amp;", "quot;", "apos;" })
            if (rest.substr (0, entity.size()) == entity)
                return true;

        if (rest.empty() || rest[0] != '#')
            return false;

        const bool hex = rest.size() > 1 && rest[1] == 'x';
        size_t i = hex ? 2 : 1;
        juce::uint32 value = 0;
        int digits = 0;
        for (; i < rest.size() && digits < 8; ++i, ++digits)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) rest[i]);
            if (digit < 0 || (! hex && digit > 9))
                break;
            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        return digits > 0 && i < rest.size() && rest[i] == ';' && isEncodableCharacter (value);
    }

    bool allReferencesAreKnown (std::string_view text)
    {
        for (auto pos = text.find ('&'); pos != std::string_view::npos; pos = text.find ('&', pos + 1))
            if (! isKnownReference (text, pos + 1))
                return false;
        return true;
    }

    /** Counts the document's elements, attributes, depth and name lengths against the caps before any of
        it reaches JUCE; iterative, so a deep document cannot exhaust the stack. */
    bool documentIsWithinCaps (const pugi::xml_node& root)
    {
        const auto nameFits = [] (const pugi::char_t* name) { return std::strlen (name) <= maxNameBytes; };
        int elements = 0, attributes = 0, depth = 1;

        for (auto node = root; ! node.empty();)
        {
            if (node.type() == pugi::node_element)
            {
                if (++elements > maxElements || depth > maxDepth || ! nameFits (node.name()))
                    return false;

                for (const auto& attribute : node.attributes())
                    if (++attributes > maxAttributes || ! nameFits (attribute.name()))
                        return false;

                if (const auto child = node.first_child(); ! child.empty())
                {
                    node = child;
                    ++depth;
                    continue;
                }
            }

            // The next sibling, or that of the nearest ancestor that has one.
            while (node != root && node.next_sibling().empty())
            {
                node = node.parent();
                --depth;
            }
            node = node == root ? pugi::xml_node() : node.next_sibling();
        }
        return true;
    }

    juce::String toString (const pugi::char_t* utf8)
    {
        return juce::String::fromUTF8 (utf8);
    }

    /** Builds the value tree of an element as juce::ValueTree::fromXml does, within the caps. */
    class TreeBuilder
    {
    public:
        juce::ValueTree build (const pugi::xml_node& element, int depth)
        {
            if (depth > maxDepth || ++elements > maxElements || ! hasDistinctAttributeNames (element))
                return {};

            juce::ValueTree tree { juce::Identifier (toString (element.name())) };
            for (const auto& attribute : element.attributes())
                if (++attributes > maxAttributes || ! setProperty (tree, attribute))
                    return {};

            for (const auto& child : element.children())
            {
                if (child.type() != pugi::node_element)
                    continue;

                auto childTree = build (child, depth + 1);
                if (! childTree.isValid())
                    return {};
                tree.appendChild (childTree, nullptr);
            }
            return tree;
        }

    private:
        int elements = 0, attributes = 0;
        std::vector<std::string_view> names;

        /** A name given twice is not well-formed; sorting keeps the check linear in time for long lists. */
        bool hasDistinctAttributeNames (const pugi::xml_node& element)
        {
            names.clear();
            for (const auto& attribute : element.attributes())
                names.emplace_back (attribute.name());

            std::sort (names.begin(), names.end());
            return std::adjacent_find (names.begin(), names.end()) == names.end();
        }

        static bool setProperty (juce::ValueTree& tree, const pugi::xml_attribute& attribute)
        {
            const auto name = toString (attribute.name());
            if (name.isEmpty())
                return false;

            const auto value = toString (attribute.value());

            // As JUCE stores binary properties; the size prefix is checked against the text by our patched JUCE.
            if (name.startsWith ("base64:") && name.length() > 7)
            {
                if (juce::MemoryBlock data; data.fromBase64Encoding (value))
                {
                    tree.setProperty (juce::Identifier (name.substring (7)), data, nullptr);
                    return true;
                }
            }

            tree.setProperty (juce::Identifier (name), value, nullptr);
            return true;
        }
    };

    struct Extent
    {
        int depth = 0, elements = 0, attributes = 0;
    };

    /** What JUCE's writer makes of each ASCII character in an attribute value: itself, a predefined entity
        or a character reference. */
    size_t escapedLength (juce::uint8 c) noexcept
    {
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c)
            || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr)
            return c != 0 ? 1 : 0;

        switch (c)
        {
            case '&': return 5;
            case '"': return 6;
            case '<': case '>': return 4;
            default:  return c < 10 ? 4 : c < 100 ? 5 : 6;
        }
    }

    /** Every other character is written as a decimal character reference. */
    size_t referenceLength (juce::uint32 c) noexcept
    {
        size_t digits = 1;
        for (; c >= 10; c /= 10)
            ++digits;
        return digits + 3;
    }

    size_t escapedLength (const juce::String& text)
    {
        static const auto asciiLengths = []
        {
            std::array<juce::uint8, 128> lengths {};
            for (size_t c = 0; c < lengths.size(); ++c)
                lengths[c] = (juce::uint8) escapedLength ((juce::uint8) c);
            return lengths;
        }();

        size_t length = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto* byte = reinterpret_cast<const juce::uint8*> (p.getAddress());
            if (*byte < 0x80)
            {
                length += asciiLengths[*byte];
                ++p;
            }
            else
            {
                length += referenceLength ((juce::uint32) p.getAndAdvance());
            }
        }
        return length;
    }

    size_t base64Length (const juce::MemoryBlock& data)
    {
        return (size_t) juce::String (data.getSize()).length() + 1 + (data.getSize() * 8 + 5) / 6;
    }

    size_t attributeLength (const juce::Identifier& name, const juce::var& value)
    {
        const auto nameBytes = name.toString().getNumBytesAsUTF8();
        if (const auto* data = value.getBinaryData())
            return 4 + nameBytes + 7 + base64Length (*data);
        return 4 + nameBytes + escapedLength (value.toString());
    }

    void measure (const juce::ValueTree& tree, int depth, Extent& extent)
    {
        extent.depth = std::max (extent.depth, depth);
        ++extent.elements;
        extent.attributes += tree.getNumProperties();

        for (const auto& child : tree)
            measure (child, depth + 1, extent);
    }
}

juce::ValueTree parse (const void* data, size_t size)
{
    if (data == nullptr)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    auto text = wellFormedText (bytes, bytes + size);
    if (! allReferencesAreKnown (text))
        return {};

    // Only elements, attributes and text are kept; references are decoded; line ends and white space in
    // attributes stay as written, as JUCE's own parser keeps them.
    pugi::xml_document document;
    const auto options = pugi::parse_minimal | pugi::parse_escapes;
    if (! document.load_buffer_inplace (text.data(), text.size(), options, pugi::encoding_utf8))
        return {};

    const auto root = document.document_element();
    if (root.empty() || ! documentIsWithinCaps (root))
        return {};

    return TreeBuilder().build (root, 1);
}

size_t oneLineLength (const juce::ValueTree& tree)
{
    const auto tagBytes = tree.getType().toString().getNumBytesAsUTF8();
    size_t length = 1 + tagBytes;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        length += attributeLength (name, tree[name]);
    }

    if (tree.getNumChildren() == 0)
        return length + 2;

    length += 1 + 2 + tagBytes + 1;
    for (const auto& child : tree)
        length += oneLineLength (child);
    return length;
}

bool isWithinCaps (const juce::ValueTree& tree, int extraDepth, int extraElements, int extraAttributes)
{
    Extent extent;
    measure (tree, 1, extent);
    return extent.depth + extraDepth <= maxDepth && extent.elements + extraElements <= maxElements
        && extent.attributes + extraAttributes <= maxAttributes;
}
}
