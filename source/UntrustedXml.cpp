/*
 * Turns untrusted bytes into an XML element. It skips a leading UTF-8 byte-order mark and copies
 * the bytes up to the first zero byte or the end, putting U+FFFD in place of each malformed UTF-8
 * sequence. The repaired text then goes to JUCE's parser.
 */
#include "UntrustedXml.h"

namespace QSP::UntrustedXml
{
namespace
{
    /** The length of the well-formed UTF-8 character at the start of the bytes; 0 when it is malformed
        (a stray continuation byte, a cut-off or overlong sequence, a surrogate, beyond U+10FFFF). */
    size_t wellFormedLength (const juce::uint8* bytes, size_t available) noexcept
    {
        const auto lead = bytes[0];
        // Lead bytes 0xc0 and 0xc1 only start overlong two-byte forms, and those above 0xf4 go
        // beyond U+10FFFF, so both give 0.
        const size_t length = lead < 0x80                 ? 1
                            : lead >= 0xc2 && lead <= 0xdf ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                           : 0;
        if (length == 0 || length > available)
            return 0;

        for (size_t i = 1; i < length; ++i)
            if ((bytes[i] & 0xc0) != 0x80)
                return 0;

        const auto second = bytes[1];
        // These second-byte limits catch what the continuation check misses: E0 80..9F is
        // overlong, ED A0..BF encodes surrogates, F0 80..8F is overlong and F4 90 and above exceed
        // U+10FFFF.
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return 0;

        return length;
    }

    bool startsWithByteOrderMark (const juce::uint8* bytes, size_t size) noexcept
    {
        return size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes);
    }
}

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size)
{
    if (data == nullptr)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto* const end = bytes + size;

    if (startsWithByteOrderMark (bytes, size))
        bytes += 3;

    juce::MemoryOutputStream text;
    while (bytes < end && *bytes != 0)
    {
        if (const auto length = wellFormedLength (bytes, (size_t) (end - bytes)); length > 0)
        {
            text.write (bytes, length);
            bytes += length;
        }
        else
        {
            // Only one byte is consumed, so the next byte may still start a valid character: E2 41
            // becomes U+FFFD then "A".
            text.write ("\xef\xbf\xbd", 3);
            ++bytes;
        }
    }

    return juce::parseXML (text.toUTF8());
}
}
