/*
 * Exercises QSP::UntrustedXml, which parses a byte range into a juce::ValueTree and returns an
 * invalid tree when it refuses the input, together with its two measuring helpers. The cases cover
 * UTF-8 repair, where the text ends, the caps on depth, element count, attribute count and name
 * length, and constructs that JUCE's own parser or writer handles in particular ways. Round-trip
 * tests write trees with JUCE's XmlElement writer and require parse to read them back as
 * equivalent trees. oneLineLength must predict that writer's single-line byte count, and
 * isWithinCaps must add the given extras to the tree's own counts.
 */
#include "state/UntrustedXml.h"

#include <gtest/gtest.h>

namespace
{
namespace Caps = QSP::UntrustedXml;

juce::ValueTree parse (const std::string& bytes)
{
    // Passes the string's bytes with their exact size, so embedded zero bytes reach the parser.
    return QSP::UntrustedXml::parse (bytes.data(), bytes.size());
}

// U+FFFD, the Unicode replacement character, encoded as UTF-8.
const auto replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");

TEST (UntrustedXml, MalformedUtf8IsReplacedAndWellFormedTextKept)
{
    struct Case { const char* name; std::string value; juce::String expected; };
    // Each invalid byte becomes one replacement character: the overlong slash gives two, the
    // surrogate three and the value beyond U+10FFFF four, while the bytes around them are kept.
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
        // The value sits in an attribute, so it is read back through the tree's property v.
        const auto document = parse (R"(<a v=")" + c.value + R"("/>)");
        ASSERT_TRUE (document.isValid()) << c.name;
        EXPECT_EQ (document["v"].toString(), c.expected) << c.name;
    }
}

TEST (UntrustedXml, TextEndsAtTheFirstZeroByteOrTheEndOfTheData)
{
    // 15 bytes: the 10-byte element, a zero byte and <b/>. Reading stops at the zero, so only a is
    // seen.
    const std::string withZero ("<a v=\"1\"/>\0<b/>", 15);
    const auto document = parse (withZero);
    ASSERT_TRUE (document.isValid());
    EXPECT_EQ (document.getType().toString(), "a");

    // A document cut inside a multi-byte character, with no terminator after the data.
    const std::string cut = "<a v=\"\xe2\x82";
    // A heap copy of exactly the data's size, with no terminator behind it, so any read past the
    // given size goes outside the allocation.
    auto* copy = new char[cut.size()];
    std::copy (cut.begin(), cut.end(), copy);
    // The cut character at the end leaves the attribute unclosed, so the document is refused.
    EXPECT_FALSE (QSP::UntrustedXml::parse (copy, cut.size()).isValid());
    delete[] copy;

    EXPECT_FALSE (parse ("").isValid());
    // Null data is refused whatever size is given.
    EXPECT_FALSE (QSP::UntrustedXml::parse (nullptr, 10).isValid());
}

// depth nested e elements, closed in reverse order.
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

// count children inside one root make count + 1 elements in all, so withChildren (maxElements - 1)
// sits exactly at the cap.
std::string withChildren (int count)
{
    std::string text = "<a>";
    for (int i = 0; i < count; ++i)
        text += "<b/>";
    return text + "</a>";
}

std::string withAttributes (int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string (i) + "=\"\"";
    return text + "/>";
}

TEST (UntrustedXml, WellFormedDocumentsAreRead)
{
    struct Case { const char* name; std::string text; };
    // Each case is legal XML, or a shape JUCE writes, that a strict reader might reject; the cap
    // cases sit exactly on each limit.
    const std::vector<Case> cases {
        { "bare element", "<a/>" },
        { "declaration, comment and processing instruction first",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved --><?app x?>\n<a b=\"1\"/>" },
        { "document type naming a file", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>" },
        { "references and single quotes", "<a b='&lt;&gt;&amp;&quot;&apos;&#65;&#x42;'>x &amp; y</a>" },
        { "CDATA and comments inside", "<a><![CDATA[<not an element>]]><!-- c -->text<b/></a>" },
        { "end tag with space, attributes spread over lines", "<a\r\n  b=\"1\"\r\n  c=\"2\" ></a >" },
        { "nested as deep as allowed", nested (Caps::maxDepth) },
        { "as many elements as allowed", withChildren (Caps::maxElements - 1) },
        { "as many attributes as allowed", withAttributes (Caps::maxAttributes) },
        { "names as long as allowed", "<" + std::string (Caps::maxNameBytes, 't') + " " + std::string (Caps::maxNameBytes, 'n') + "=\"\"/>" },
        { "processing instruction inside an element, on which JUCE's parser looped", "<a><?p?>text</a>" },
        { "raw control characters, as JUCE's writer leaves them in text", "<a b=\"\x01\x1b\x7f\">\x1f</a>" },
        { "references to control characters, as JUCE's writer escapes them in attributes", "<a b=\"&#1;&#27;&#x1F;\"/>" },
        { "a second element after the first is ignored", "<a/><b/>" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (parse (c.text).isValid()) << c.name;
}

TEST (UntrustedXml, MalformedOrHostileDocumentsAreRefused)
{
    struct Case { const char* name; std::string text; };
    // Broken structure, duplicate or unquoted attributes, unknown entities, references that are
    // malformed or outside Unicode, an internal document type subset, and any cap exceeded by one
    // are all refused.
    const std::vector<Case> cases {
        { "empty", "" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
        { "element never closed", "<a><b/>" },
        { "end tag of another element", "<a></b>" },
        { "attribute given twice", "<a v=\"1\" v=\"2\"/>" },
        { "attribute given twice, far apart", "<a v=\"1\" w=\"2\" x=\"3\" v=\"4\"/>" },
        { "attribute without quotes", "<a v=1/>" },
        { "attribute without space before it", "<a v=\"1\"w=\"2\"/>" },
        { "unknown entity", "<a>&secret;</a>" },
        { "reference to character 0", "<a>&#0;</a>" },
        { "reference to a surrogate", "<a v=\"&#xD800;\"/>" },
        { "reference beyond U+10FFFF", "<a>&#x110000;</a>" },
        { "reference without semicolon", "<a>&#65</a>" },
        { "document type with internal subset",
          "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;\">]><a>&y;</a>" },
        { "unterminated comment", "<a><!-- </a>" },
        { "comment that seems to end itself", "<a><!--></a>" },
        { "nested deeper than allowed", nested (Caps::maxDepth + 1) },
        { "more elements than allowed", withChildren (Caps::maxElements) },
        { "more attributes than allowed", withAttributes (Caps::maxAttributes + 1) },
        { "attribute name longer than allowed", "<a " + std::string (Caps::maxNameBytes + 1, 'n') + "=\"\"/>" },
        { "tag longer than allowed", "<" + std::string (Caps::maxNameBytes + 1, 't') + "/>" },
        { "malformed tag on which JUCE's parser looped",
          "<?xml version=\"1.0\"?> <P><PA=RAM id=\"x\" <?xml version=\"1.0\"?> i</Q>A id=\"r&#xe\"/></P>" },
        { "text only", "no document here" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (parse (c.text).isValid()) << c.name;
}

TEST (UntrustedXml, ByteOrderMarkIsSkipped)
{
    // EF BB BF is the UTF-8 byte order mark; parsing continues with the declaration after it.
    const auto document = parse ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>");
    ASSERT_TRUE (document.isValid());
    EXPECT_EQ (document.getType().toString(), "a");
}

/** Every character JUCE's writer may meet in a name or a value, with the ways it escapes them. */
juce::String awkwardText()
{
    juce::String text;
    // Every code from 1 to 0x7f, then a few characters from higher planes, including noncharacters
    // and one in the last plane.
    for (juce::juce_wchar c = 1; c < 0x80; ++c)
        text += juce::String::charToString (c);
    for (const juce::juce_wchar c : { 0xa0, 0xe9, 0x20ac, 0xfffd, 0xfffe, 0xffff, 0x1f3b9, 0x10fffd })
        text += juce::String::charToString (c);
    return text;
}

juce::ValueTree sampleTree()
{
    // Mixes awkward texts, line ends, surrounding spaces, an empty value, a name with non-ASCII
    // letters and punctuation, binary data and nested children.
    juce::ValueTree tree ("PARAMETERS");
    tree.setProperty ("velmoraPresetName", awkwardText(), nullptr);
    tree.setProperty ("lineEnds", "a\r\nb\nc\rd\te", nullptr);
    tree.setProperty ("spaces", "  leading and trailing  ", nullptr);
    tree.setProperty ("empty", "", nullptr);
    tree.setProperty ("n\xc3\xa9:-._9", 1.5, nullptr);
    // Binary data holding a zero byte and a 0xff byte, which the writer has to encode rather than
    // write as text.
    const char bytes[] = { 0, 1, 2, (char) 0xff, 'x' };
    tree.setProperty ("blob", juce::MemoryBlock (bytes, sizeof (bytes)), nullptr);

    for (const auto* id : { "depth", "mix" })
    {
        juce::ValueTree entry ("PARAM");
        entry.setProperty ("id", id, nullptr);
        entry.setProperty ("value", 12.25, nullptr);
        tree.appendChild (entry, nullptr);
    }
    juce::ValueTree inner ("Inner");
    inner.appendChild (juce::ValueTree ("Deeper"), nullptr);
    tree.appendChild (inner, nullptr);
    return tree;
}

TEST (UntrustedXml, EverythingJucesWriterEmitsReadsBackAsTheSameTree)
{
    const auto tree = sampleTree();
    const auto xml = tree.createXml();

    struct Layout { const char* name; juce::XmlElement::TextFormat format; };
    // The default format with a header, a single line, and a format without a header; each must
    // read back equivalent to the source tree.
    const std::vector<Layout> layouts {
        { "preset file layout", juce::XmlElement::TextFormat() },
        { "one-line state layout", juce::XmlElement::TextFormat().singleLine() },
        { "long lines wrapped", juce::XmlElement::TextFormat().withoutHeader() },
    };

    for (const auto& layout : layouts)
    {
        const auto text = xml->toString (layout.format).toStdString();
        const auto read = parse (text);
        ASSERT_TRUE (read.isValid()) << layout.name << ": " << text;

        // On a failure, both trees are printed for comparison.
        EXPECT_TRUE (read.isEquivalentTo (tree)) << layout.name << "\nread:\n" << read.toXmlString() << "\nwritten:\n"
                                                  << tree.toXmlString();
    }
}

TEST (UntrustedXml, OneLineLengthIsWhatJucesWriterWrites)
{
    juce::ValueTree quotes ("q");
    // 1000 double quotes, each written as &quot;, so the written size is far above the value's own
    // length.
    quotes.setProperty ("v", juce::String::repeatedString ("\"", 1000), nullptr);

    for (const auto& tree : { sampleTree(), quotes, juce::ValueTree ("empty") })
    {
        const auto written = tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        // oneLineLength must match the UTF-8 byte count exactly, for the empty element too.
        EXPECT_EQ (QSP::UntrustedXml::oneLineLength (tree), written.getNumBytesAsUTF8()) << written;
    }
}

TEST (UntrustedXml, IsWithinCapsMeasuresWhatTheWriterAdds)
{
    // The tree has 2 elements, a depth of 2 and 1 attribute, which isWithinCaps adds to the given
    // extras.
    juce::ValueTree tree ("a");
    tree.setProperty ("x", 1, nullptr);
    auto child = juce::ValueTree ("b");
    tree.appendChild (child, nullptr);

    struct Case { const char* name; int depth, elements, attributes; bool within; };
    // At every cap, maxDepth - 2 + 2 levels, maxElements - 2 + 2 elements and maxAttributes - 1 +
    // 1 attributes land exactly on the caps; each failing case adds one more.
    const std::vector<Case> cases {
        { "as it is", 0, 0, 0, true },
        { "at every cap", Caps::maxDepth - 2, Caps::maxElements - 2, Caps::maxAttributes - 1, true },
        { "one level too deep", Caps::maxDepth - 1, 0, 0, false },
        { "one element too many", 0, Caps::maxElements - 1, 0, false },
        { "one attribute too many", 0, 0, Caps::maxAttributes, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QSP::UntrustedXml::isWithinCaps (tree, c.depth, c.elements, c.attributes), c.within) << c.name;
}
}
