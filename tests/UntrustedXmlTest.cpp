/*
 * Checks that UntrustedXml::parse turns each malformed UTF-8 byte in attribute text into a
 * replacement character while keeping well-formed characters, reads no further than the first zero
 * byte or the length given, returns no document for empty or null input, and skips a leading byte
 * order mark.
 */
#include "UntrustedXml.h"

#include <gtest/gtest.h>

namespace
{
// Passes the string's own size, so zero bytes inside it reach the parser instead of ending the
// text early.
std::unique_ptr<juce::XmlElement> parse (const std::string& bytes)
{
    return QSP::UntrustedXml::parse (bytes.data(), bytes.size());
}

const auto replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");

TEST (UntrustedXml, MalformedUtf8IsReplacedAndWellFormedTextKept)
{
    struct Case { const char* name; std::string value; juce::String expected; };
    const std::vector<Case> cases {
        { "plain", "abc", "abc" },
        { "two, three and four byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9",
          juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9") },
        { "stray continuation byte", "a\x80z", "a" + replacement + "z" },
        { "lead byte without its continuation", "a\xc3z", "a" + replacement + "z" },
        { "overlong slash", "\xc0\xaf", replacement + replacement },
        { "surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "bytes that are never UTF-8", "\xff\xfe", replacement + replacement },
    };

    for (const auto& c : cases)
    {
        // Each value is wrapped as an attribute of one element, so the expected text covers the
        // value alone.
        const auto document = parse (R"(<a v=")" + c.value + R"("/>)");
        ASSERT_NE (document, nullptr) << c.name;
        EXPECT_EQ (document->getStringAttribute ("v"), c.expected) << c.name;
    }
}

TEST (UntrustedXml, TextEndsAtTheFirstZeroByteOrTheEndOfTheData)
{
    // The length 15 keeps the zero byte and the element after it, which a plain C string would
    // drop.
    const std::string withZero ("<a v=\"1\"/>\0<b/>", 15);
    const auto document = parse (withZero);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "a");

    // A document cut inside a multi-byte character, with no terminator after the data.
    const std::string cut = "<a v=\"\xe2\x82";
    // A heap buffer of exactly the data's size, with no zero after it, so the parser has to stop
    // at the length it is given.
    auto* copy = new char[cut.size()];
    std::copy (cut.begin(), cut.end(), copy);
    EXPECT_EQ (QSP::UntrustedXml::parse (copy, cut.size()), nullptr);
    delete[] copy;

    EXPECT_EQ (parse (""), nullptr);
    EXPECT_EQ (QSP::UntrustedXml::parse (nullptr, 10), nullptr);
}

TEST (UntrustedXml, ByteOrderMarkIsSkipped)
{
    const auto document = parse ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>");
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "a");
}
}
