#include "state/UntrustedXml.h"

#include <gtest/gtest.h>

namespace
{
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
        const auto document = parse (R"(<a v=")" + c.value + R"("/>)");
        ASSERT_NE (document, nullptr) << c.name;
        EXPECT_EQ (document->getStringAttribute ("v"), c.expected) << c.name;
    }
}

TEST (UntrustedXml, TextEndsAtTheFirstZeroByteOrTheEndOfTheData)
{
    const std::string withZero ("<a v=\"1\"/>\0<b/>", 15);
    const auto document = parse (withZero);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "a");

    // A document cut inside a multi-byte character, with no terminator after the data.
    const std::string cut = "<a v=\"\xe2\x82";
    auto* copy = new char[cut.size()];
    std::copy (cut.begin(), cut.end(), copy);
    EXPECT_EQ (QSP::UntrustedXml::parse (copy, cut.size()), nullptr);
    delete[] copy;

    EXPECT_EQ (parse (""), nullptr);
    EXPECT_EQ (QSP::UntrustedXml::parse (nullptr, 10), nullptr);
}

std::string nested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<e>";
        close = "</e>" + close;
    }
    return open + close;
}

TEST (UntrustedXml, WellFormedDocumentsAreRead)
{
    struct Case { const char* name; std::string text; };
    const std::vector<Case> cases {
        { "bare element", "<a/>" },
        { "declaration, comment and processing instruction first",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved --><?app x?>\n<a b=\"1\"/>" },
        { "document type naming a file", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>" },
        { "references and single quotes", "<a b='&lt;&gt;&amp;&quot;&apos;&#65;&#x42;'>x &amp; y</a>" },
        { "CDATA and comments inside", "<a><![CDATA[<not an element>]]><!-- c -->text<b/></a>" },
        { "end tag with space, attributes spread over lines", "<a\r\n  b=\"1\"\r\n  c=\"2\" ></a >" },
        { "nested as deep as allowed", nested (QSP::UntrustedXml::maxDepth) },
        { "anything after the element is ignored", "<a/> trailing <b" },
    };

    for (const auto& c : cases)
        EXPECT_NE (parse (c.text), nullptr) << c.name;
}

TEST (UntrustedXml, MalformedOrHostileDocumentsAreRefused)
{
    struct Case { const char* name; std::string text; };
    const std::vector<Case> cases {
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "element never closed", "<a><b/>" },
        { "end tag of another element", "<a></b>" },
        { "attribute given twice", "<a v=\"1\" v=\"2\"/>" },
        { "attribute without quotes", "<a v=1/>" },
        { "attribute without space before it", "<a v=\"1\"w=\"2\"/>" },
        { "'<' inside an attribute", "<a v=\"<\"/>" },
        { "unknown entity", "<a>&secret;</a>" },
        { "reference to character 0", "<a>&#0;</a>" },
        { "reference beyond U+10FFFF", "<a>&#x110000;</a>" },
        { "reference without semicolon", "<a>&#65</a>" },
        { "document type with internal subset",
          "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;\">]><a>&y;</a>" },
        { "unterminated comment", "<a><!-- </a>" },
        { "comment that seems to end itself", "<a><!--></a>" },
        { "CDATA before the element", "<![CDATA[x]]><a/>" },
        { "processing instruction inside an element, which made JUCE's parser loop", "<a><?p?>text</a>" },
        { "nested deeper than allowed", nested (QSP::UntrustedXml::maxDepth + 1) },
        { "malformed tag that made JUCE's parser loop",
          "<?xml version=\"1.0\"?> <P><PA=RAM id=\"x\" <?xml version=\"1.0\"?> i</Q>A id=\"r&#xe\"/></P>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (c.text), nullptr) << c.name;
}

TEST (UntrustedXml, ByteOrderMarkIsSkipped)
{
    const auto document = parse ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>");
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "a");
}
}
