#include "state/UntrustedXml.h"

#include <set>
#include <string>
#include <string_view>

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

    /** The text up to the first zero byte, after any byte-order mark, with malformed UTF-8 replaced. */
    std::u32string decodeText (const juce::uint8* bytes, const juce::uint8* end)
    {
        if (end - bytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
            bytes += 3;

        std::u32string text;
        while (bytes < end && *bytes != 0)
        {
            if (const auto length = wellFormedLength (bytes, (size_t) (end - bytes)); length > 0)
            {
                juce::CharPointer_UTF8 character (reinterpret_cast<const char*> (bytes));
                text.push_back ((char32_t) character.getAndAdvance());
                bytes += length;
            }
            else
            {
                text.push_back (U'\xfffd');
                ++bytes;
            }
        }
        return text;
    }

    juce::String toString (const std::u32string& text)
    {
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
    }

    bool isXmlCharacter (juce::uint32 c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= 0x10ffff);
    }

    /** A well-formedness check of the document, recognising names exactly as JUCE's parser does. */
    class WellFormedDocument
    {
    public:
        explicit WellFormedDocument (const std::u32string& documentText) : text (documentText) {}

        /** Declaration, comments and processing instructions, an optional document type, then one element;
            whatever follows the element is ignored, as JUCE's parser ignores it. */
        bool check()
        {
            if (! skipMisc())
                return false;
            if (startsWith (U"<!DOCTYPE") && ! (skipDocumentType() && skipMisc()))
                return false;
            return element (1);
        }

    private:
        const std::u32string& text;
        size_t pos = 0;

        char32_t peek() const noexcept { return pos < text.size() ? text[pos] : 0; }
        bool startsWith (std::u32string_view s) const { return text.compare (pos, s.size(), s.data(), s.size()) == 0; }

        bool skipPast (std::u32string_view terminator)
        {
            const auto found = text.find (terminator.data(), pos, terminator.size());
            if (found == std::u32string::npos)
                return false;
            pos = found + terminator.size();
            return true;
        }

        enum class Section { none, skipped, unterminated };

        /** Skips a comment, CDATA section or processing instruction starting here, searching its end only
            after its opening, as JUCE's parser does ("<!-->" does not end itself). */
        Section skipSection()
        {
            struct Kind { std::u32string_view open, close; };
            for (const auto& kind : { Kind { U"<!--", U"-->" }, Kind { U"<![CDATA[", U"]]>" }, Kind { U"<?", U"?>" } })
            {
                if (startsWith (kind.open))
                {
                    pos += kind.open.size();
                    return skipPast (kind.close) ? Section::skipped : Section::unterminated;
                }
            }
            return Section::none;
        }

        static bool isSpace (char32_t c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        void skipSpace()
        {
            while (isSpace (peek()))
                ++pos;
        }

        static bool isNameCharacter (char32_t c) noexcept
        {
            if (c < 0x80)
                return juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c)
                    || c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 0xa0 && juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c);
        }

        bool name (std::u32string& result)
        {
            const auto start = pos;
            const auto first = peek();
            if (! isNameCharacter (first) || juce::CharacterFunctions::isDigit ((juce::juce_wchar) first)
                || first == '-' || first == '.')
                return false;

            while (isNameCharacter (peek()))
                ++pos;
            result.assign (text, start, pos - start);
            return true;
        }

        /** Whitespace, comments and processing instructions (the declaration among them). */
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();
                if (startsWith (U"<![CDATA["))
                    return true;  // not allowed here: the element check rejects it

                if (const auto section = skipSection(); section != Section::skipped)
                    return section == Section::none;
            }
        }

        /** A document type naming at most an external file, which is never read: an internal subset could
            define entities that expand without limit. */
        bool skipDocumentType()
        {
            for (pos += std::u32string_view (U"<!DOCTYPE").size(); pos < text.size(); ++pos)
            {
                if (text[pos] == '>')
                {
                    ++pos;
                    return true;
                }
                if (text[pos] == '[' || text[pos] == '<')
                    return false;
            }
            return false;
        }

        /** A predefined entity or a character reference to a character XML allows. */
        bool reference()
        {
            ++pos;
            if (peek() != '#')
            {
                for (std::u32string_view entity : { U"lt;", U"gt;", U"amp;", U"quot;", U"apos;" })
                {
                    if (startsWith (entity))
                    {
                        pos += entity.size();
                        return true;
                    }
                }
                return false;
            }

            ++pos;
            const bool hex = peek() == 'x';
            if (hex)
                ++pos;

            juce::uint32 value = 0;
            int digits = 0;
            for (; digits < 8; ++digits, ++pos)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) peek());
                if (digit < 0 || (! hex && digit > 9))
                    break;
                value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (digits == 0 || peek() != ';' || ! isXmlCharacter (value))
                return false;
            ++pos;
            return true;
        }

        bool attributeValue()
        {
            const auto quote = peek();
            if (quote != '"' && quote != '\'')
                return false;

            for (++pos; pos < text.size();)
            {
                const auto c = text[pos];
                if (c == quote)
                {
                    ++pos;
                    return true;
                }
                if (c == '<')
                    return false;
                if (c == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }
            return false;
        }

        bool element (int depth)
        {
            std::u32string tag;
            if (depth > maxDepth || peek() != '<')
                return false;
            ++pos;
            if (! name (tag))
                return false;

            std::set<std::u32string> attributes;
            for (;;)
            {
                const bool spaced = isSpace (peek());
                skipSpace();

                if (startsWith (U"/>"))
                {
                    pos += 2;
                    return true;
                }
                if (peek() == '>')
                {
                    ++pos;
                    return content (depth) && endTag (tag);
                }

                std::u32string attribute;
                if (! spaced || ! name (attribute) || ! attributes.insert (attribute).second)
                    return false;

                skipSpace();
                if (peek() != '=')
                    return false;
                ++pos;
                skipSpace();
                if (! attributeValue())
                    return false;
            }
        }

        /** Text, references, comments, CDATA sections and child elements, up to an end tag. */
        bool content (int depth)
        {
            while (pos < text.size())
            {
                const auto c = text[pos];
                if (c == '&')
                {
                    if (! reference())
                        return false;
                    continue;
                }
                if (c != '<')
                {
                    ++pos;
                    continue;
                }
                if (startsWith (U"</"))
                    return true;

                // Allowed by XML, but JUCE's parser loops forever on one followed by text.
                if (startsWith (U"<?"))
                    return false;

                if (const auto section = skipSection(); section == Section::unterminated)
                    return false;
                else if (section == Section::none && ! element (depth + 1))
                    return false;
            }
            return false;
        }

        bool endTag (const std::u32string& tag)
        {
            pos += 2;
            std::u32string closing;
            if (! name (closing) || closing != tag)
                return false;
            skipSpace();
            if (peek() != '>')
                return false;
            ++pos;
            return true;
        }
    };
}

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size)
{
    if (data == nullptr)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto text = decodeText (bytes, bytes + size);

    if (! WellFormedDocument (text).check())
        return {};

    return juce::parseXML (toString (text));
}
}
