/*
 * Checks how QSP::PluginProcessor writes and restores its state block. The block is an 8-byte
 * header of magic and little-endian text length, then a one-line UTF-8 XML document, then a zero
 * byte. The helpers build such blocks around handwritten documents, patch the length field, pass
 * them to setStateInformation and read the values back through the test support functions. Each
 * case starts from a fresh processor, usually moved away from its defaults first, so a refused
 * block shows as an unchanged value list and an accepted one as the expected new values. The last
 * test pushes documents to the size and structure caps of StateBlock and UntrustedXml.
 */
#include "PresetTestSupport.h"
#include "state/StateBlock.h"
#include "state/UntrustedXml.h"
#include "StateBlockBytes.h"

#include <climits>

namespace
{
using namespace qsp::test;

// Takes the magic as a parameter so tests can build blocks whose header the processor must reject,
// such as "VC3!" or the same four letters reversed.
juce::MemoryBlock blockAround (const juce::String& documentText, const char* magic = "VC2!")
{
    return blockAroundBytes (documentText.toStdString(), magic);
}

// Overwrites bytes 4 to 7, the length field, least significant byte first. Going through uint32
// keeps a negative length as its two's-complement bytes, so -1 becomes ff ff ff ff and INT_MIN
// becomes 00 00 00 80.
void setLengthField (juce::MemoryBlock& block, juce::int32 length)
{
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (((juce::uint32) length >> (8 * i)) & 0xffu);
}

void restore (QSP::PluginProcessor& p, const juce::MemoryBlock& block)
{
    // The block size is narrowed to int because setStateInformation takes an int size.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock stateOfProcessor (QSP::PluginProcessor& p)
{
    juce::MemoryBlock block;
    // What getStateInformation writes is used both to restore another processor and to compare
    // blocks byte for byte.
    p.getStateInformation (block);
    return block;
}

// The tree every accepted form must load; afterwards the tests check only depth 12 and mix 50.
const juce::String depth12Mix50 = R"(<PARAMETERS><PARAM id="depth" value="12.0"/><PARAM id="mix" value="50.0"/></PARAMETERS>)";

// Builds a declared document around inner. rootAttributes must begin with a space, e.g. wrapped
// (R"( version="4")") gives a VelmoraQuellspanState root with version="4" around the depth 12, mix
// 50 tree.
juce::String wrapped (const juce::String& rootAttributes, const juce::String& inner = depth12Mix50,
                      const juce::String& rootTag = "VelmoraQuellspanState")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + rootAttributes + ">" + inner + "</" + rootTag + ">";
}

juce::File dataFile (const char* name)
{
    // QSP_TEST_DATA_DIR is a macro naming the directory that holds the saved block files.
    return juce::File (QSP_TEST_DATA_DIR).getChildFile (name);
}

TEST (StateBlock, RoundTripGivesBackAllElevenValues)
{
    QSP::PluginProcessor saved;
    // With non-default values, a restore that silently kept the defaults fails the comparison.
    setNonDefaultValues (saved);
    const auto block = stateOfProcessor (saved);

    QSP::PluginProcessor restored;
    restore (restored, block);

    const auto expected = parameterValues (saved);
    const auto actual = parameterValues (restored);
    // Exact float equality per parameter, with the parameter's id streamed into any failure
    // message.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (actual[i], expected[i]) << allParameterIds()[i];

    // Spot checks against literal values, so a fault that breaks saving and restoring in matching
    // ways still fails.
    EXPECT_NEAR (parameterValue (restored, ID::sensitivity), -62.3f, 1.0e-4f);
    EXPECT_NEAR (parameterValue (restored, ID::mix), 63.2f, 1.0e-4f);
    EXPECT_EQ (parameterValue (restored, ID::stereoSidechainMode), 2.0f);
}

TEST (StateBlock, FreshInstanceBlockHasTheHeaderAndAOneLineVersion4Document)
{
    QSP::PluginProcessor p;
    const auto block = stateOfProcessor (p);
    const auto* bytes = static_cast<const char*> (block.getData());

    // More than 9 bytes means the header, the terminator and at least one byte of text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length counts only the text: 4 bytes of magic, 4 of length and the trailing zero make up
    // the other 9 bytes.
    EXPECT_EQ (length, (juce::int32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts right after the header, at offset 8.
    const auto text = juce::String::fromUTF8 (bytes + 8, length);
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <VelmoraQuellspanState version="4">)"))
        << text;
    // The state document must be written on a single line, with no CR or LF.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "VelmoraQuellspanState");
    EXPECT_EQ (document->getIntAttribute ("version"), 4);
    ASSERT_EQ (document->getNumChildElements(), 1);

    const auto* tree = document->getChildElement (0);
    EXPECT_EQ (tree->getTagName(), "PARAMETERS");
    // One PARAM child per parameter, with none missing and no extras.
    EXPECT_EQ (tree->getNumChildElements(), QSP::Params::numParameters);
    for (const auto& id : allParameterIds())
    {
        const auto* param = tree->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("value")) << id;
    }
}

TEST (StateBlock, EveryAcceptedFormLoadsTheSameWay)
{
    struct Form { const char* name; juce::String document; };
    // The forms differ in the version attribute, the letter case of the root and tree tags,
    // elements placed before the tree and the legacy tree without a wrapper; none of these
    // differences may change the loaded values.
    const std::vector<Form> forms {
        { "version 4", wrapped (R"( version="4")") },
        { "version 2", wrapped (R"( version="2")") },
        { "no version", wrapped ("") },
        { "unreadable version", wrapped (R"( version="four")") },
        { "a capital V counts as no version", wrapped (R"( Version="4")") },
        { "root tag in other letter case", wrapped (R"( version="4")", depth12Mix50, "velmoraQUELLSPANstate") },
        { "parameter tree tag in other letter case",
          wrapped (R"( version="4")", R"(<Parameters><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/></Parameters>)") },
        { "other elements before the parameter tree", wrapped (R"( version="4")", "<Editor width=\"3\"/>" + depth12Mix50) },
        { "legacy bare parameter tree", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + depth12Mix50 },
        { "legacy bare tree in lower case",
          R"(<parameters><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/></parameters>)" },
    };

    for (const auto& form : forms)
    {
        // A new processor per form keeps values loaded by an earlier form from satisfying a later
        // one.
        QSP::PluginProcessor p;
        restore (p, blockAround (form.document));
        EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f) << form.name;
        EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 50.0f) << form.name;
    }
}

TEST (StateBlock, PartialTreeChangesOnlyWhatItLists)
{
    QSP::PluginProcessor p;
    setNonDefaultValues (p);
    // expected starts as the full value list; below, only the entries the restore should change
    // are overwritten.
    auto expected = parameterValues (p);

    // A state from before the listen switch plays the output, whatever was heard before.
    ASSERT_EQ (expected[11], 1.0f) << "listening to the removed part before the restore";
    restore (p, blockAround (wrapped (R"( version="4")", R"(<PARAMETERS><PARAM id="mix" value="25"/></PARAMETERS>)")));
    // Index 8 holds mix, the only parameter the tree lists.
    expected[8] = 25.0f;
    // This is the one unlisted value that changes; every other unlisted entry must still match.
    expected[11] = 0.0f;
    EXPECT_EQ (parameterValues (p), expected);

    // A listed parameter without a value goes back to its default.
    restore (p, blockAround (wrapped (R"( version="4")", R"(<PARAMETERS><PARAM id="mix"/></PARAMETERS>)")));
    // 100 is mix's default, which a PARAM without a value attribute restores.
    expected[8] = 100.0f;
    EXPECT_EQ (parameterValues (p), expected);
}

TEST (StateBlock, UnacceptableBlocksLeaveEveryParameterUnchanged)
{
    const auto good = wrapped (R"( version="4")");
    // The first half of a good document: an XML prefix whose elements are never closed.
    const auto truncatedText = good.substring (0, good.length() / 2);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool loads;
    };

    // Takes the block by value, so each case patches its own copy of goodBlock.
    auto withLength = [] (juce::MemoryBlock block, juce::int32 length)
    {
        setLengthField (block, length);
        return block;
    };
    // Copies the first n bytes to model blocks that end inside the header.
    auto firstBytes = [] (const juce::MemoryBlock& block, size_t n) { return juce::MemoryBlock (block.getData(), n); };

    const auto goodBlock = blockAround (good);
    // loads is true only where a length beyond the data is clipped to the data and the document
    // inside is complete. A length of 0 or less, one that stops inside the document, a duplicate
    // attribute, an unclosed wrapper or a tree nested a level too deep refuses the whole block.
    const std::vector<Case> cases {
        { "empty", {}, false },
        { "one byte", firstBytes (goodBlock, 1), false },
        { "header only, 8 bytes", firstBytes (goodBlock, 8), false },
        { "wrong magic", blockAround (good, "VC3!"), false },
        { "magic in other byte order", blockAround (good, "!2CV"), false },
        { "length 0", withLength (goodBlock, 0), false },
        { "length -1", withLength (goodBlock, -1), false },
        { "length most negative", withLength (goodBlock, INT_MIN), false },
        { "length beyond the data, document complete: clipped", withLength (goodBlock, 1 << 30), true },
        { "length beyond the data, document cut off", withLength (blockAround (truncatedText), 1 << 30), false },
        { "length cuts the document short", withLength (goodBlock, (juce::int32) good.getNumBytesAsUTF8() / 2), false },
        { "text that is not XML", blockAround ("this is no document < & >"), false },
        { "bytes that are not UTF-8 text", blockAroundBytes ("\xff\xfe\xfd<<\xc3"), false },
        { "document cut inside an attribute by malformed UTF-8",
          withLength (blockAroundBytes (R"(<PARAMETERS><PARAM id="depth" value="-45)" + std::string (200, '\xff')), 311),
          false },
        { "root of another tag", blockAround (wrapped (R"( version="4")", depth12Mix50, "SomeOtherState")), false },
        { "wrapper without a parameter tree", blockAround (wrapped (R"( version="4")", "<Editor/>")), false },
        { "empty wrapper", blockAround (R"(<VelmoraQuellspanState version="4"/>)"), false },
        { "a value given twice", blockAround (wrapped ("", R"(<PARAMETERS><PARAM id="depth" value="12" value="30"/></PARAMETERS>)")),
          false },
        { "wrapper never closed", blockAround (good.upToLastOccurrenceOf ("</", false, false)), false },
        { "parameter tree nested one level too deep",
          blockAround (wrapped (R"( version="4")", "<Inner>" + depth12Mix50 + "</Inner>")), false },
    };

    for (const auto& c : cases)
    {
        QSP::PluginProcessor p;
        setNonDefaultValues (p);
        const auto before = parameterValues (p);

        restore (p, c.block);

        // Accepted cases are checked on depth and mix, refused ones on the whole value list.
        if (c.loads)
        {
            EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f) << c.name;
            EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 50.0f) << c.name;
        }
        else
        {
            EXPECT_EQ (parameterValues (p), before) << c.name;
        }
    }

    QSP::PluginProcessor p;
    setNonDefaultValues (p);
    const auto before = parameterValues (p);
    // A null pointer with a nonzero size must be refused without changing anything.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (parameterValues (p), before) << "no data";
}

TEST (StateBlock, ValuesNoParameterCanHoldAreKeptOut)
{
    QSP::PluginProcessor p;
    setNonDefaultValues (p);
    const auto sensitivityBefore = parameterValue (p, ID::sensitivity);

    // Each entry gives a value its parameter cannot hold: not a number, infinities, magnitudes
    // beyond float, exponents too long to read, or trailing text.
    restore (p, blockAround (wrapped (R"( version="4")", R"(<PARAMETERS>
        <PARAM id="sensitivity" value="nan"/>
        <PARAM id="depth" value="1e300"/>
        <PARAM id="attack" value="-1e300"/>
        <PARAM id="release" value="inf"/>
        <PARAM id="mix" value="500"/>
        <PARAM id="outputGainDb" value="1e9999999999"/>
        <PARAM id="activeRangeLow" value="-17.5e-99999999999"/>
        <PARAM id="activeRangeHigh" value="  +300.5e1 Hz"/>
        </PARAMETERS>)")));

    EXPECT_EQ (parameterValue (p, ID::sensitivity), sensitivityBefore) << "not a number: kept";
    // The expectations show out-of-range values clamped to the range ends: depth 1e300 becomes 36,
    // attack -1e300 becomes 0.1 ms, release inf becomes 1000 ms and mix 500 becomes 100.
    EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 36.0f);
    EXPECT_FLOAT_EQ (parameterValue (p, ID::attackMs), 0.1f);
    EXPECT_FLOAT_EQ (parameterValue (p, ID::releaseMs), 1000.0f);
    EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 100.0f);
    EXPECT_FLOAT_EQ (parameterValue (p, ID::outputGainDb), 24.0f) << "an exponent too long to read";
    // -17.5e-99999999999 is a tiny negative number, so the low end lands on its minimum of 20.
    EXPECT_FLOAT_EQ (parameterValue (p, ID::activeRangeLow), 20.0f);
    // The leading spaces and the trailing " Hz" are skipped, so +300.5e1 reads as 3005.
    EXPECT_FLOAT_EQ (parameterValue (p, ID::activeRangeHigh), 3005.0f) << "read as JUCE reads numbers";

    // Whichever path each value took, no parameter may end up infinite or NaN.
    for (const auto& id : allParameterIds())
        EXPECT_TRUE (std::isfinite (parameterValue (p, id))) << id;
}

TEST (StateBlock, ValueTextsThatAreNoNumbersAreDropped)
{
    // Each named text from the support list is set as every parameter's value; SCOPED_TRACE tags
    // any failure with that text's name.
    for (const auto& [name, valueText] : nonNumericValueTexts())
    {
        SCOPED_TRACE (name);
        QSP::PluginProcessor p;
        setNonDefaultValues (p);
        const auto before = parameterValues (p);

        restore (p, blockAround (wrapped (R"( version="4")", juce::String::fromUTF8 (parametersAllValued (valueText).c_str()))));
        // The whole list must match, so any text read as a number for any parameter fails the
        // case.
        EXPECT_EQ (parameterValues (p), before);
    }
}

TEST (StateBlock, UnknownEntriesAndExtraAttributesTravelOn)
{
    QSP::PluginProcessor p;
    // Besides one known parameter, the tree carries extra attributes, an unknown PARAM id and a
    // child that is not a PARAM.
    restore (p, blockAround (wrapped (R"( version="4")",
                                      R"(<PARAMETERS velmoraPresetName="Mine" velmoraPresetFormat="1">)"
                                      R"(<PARAM id="depth" value="12"/><PARAM id="futureKnob" value="3"/>)"
                                      R"(<Notes text="kept"/></PARAMETERS>)")));
    EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f);

    const auto block = stateOfProcessor (p);
    // getXmlFromBinary is JUCE's reader for this magic-and-length layout, so the saved block is
    // also checked by a parser other than UntrustedXml.
    const auto document = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (document, nullptr);
    const auto* tree = document->getChildByName ("PARAMETERS");
    ASSERT_NE (tree, nullptr);
    // Every extra attribute and child must still be present in what getStateInformation writes
    // after the restore.
    EXPECT_EQ (tree->getStringAttribute ("velmoraPresetName"), "Mine");
    EXPECT_EQ (tree->getStringAttribute ("velmoraPresetFormat"), "1");
    EXPECT_NE (tree->getChildByAttribute ("id", "futureKnob"), nullptr);
    EXPECT_NE (tree->getChildByName ("Notes"), nullptr);
}

TEST (StateBlock, SavedStatesFromEarlierReleasesStillLoad)
{
    // Each golden lists only the values it checks; parameters missing from the legacy file are not
    // checked.
    struct Golden { const char* file; std::vector<std::pair<juce::String, float>> values; };
    const std::vector<Golden> goldens {
        // Written by getStateInformation (version 4) after a user preset was loaded and knobs were moved.
        { "state-v4.bin", { { ID::sensitivity, -62.3f }, { ID::depth, 17.4f }, { ID::attackMs, 12.7f },
                            { ID::releaseMs, 432.0f }, { ID::autoSensitivity, 1.0f }, { ID::autoRelease, 1.0f },
                            { ID::activeRangeLow, 150.0f }, { ID::activeRangeHigh, 9000.0f }, { ID::mix, 63.2f },
                            { ID::stereoSidechainMode, 2.0f }, { ID::outputGainDb, -7.5f } } },
        // The bare parameter tree of the first releases, without the wrapper and with some parameters missing.
        { "state-legacy.bin", { { ID::sensitivity, -45.0f }, { ID::depth, 6.0f }, { ID::attackMs, 8.0f },
                                { ID::releaseMs, 250.0f }, { ID::activeRangeLow, 300.0f },
                                { ID::activeRangeHigh, 4000.0f }, { ID::outputGainDb, 1.0f } } },
    };

    for (const auto& golden : goldens)
    {
        juce::MemoryBlock block;
        // ASSERT ends the test when a file cannot be read, rather than going on to restore an
        // empty block.
        ASSERT_TRUE (dataFile (golden.file).loadFileAsData (block)) << golden.file;

        QSP::PluginProcessor p;
        restore (p, block);
        for (const auto& [id, value] : golden.values)
            EXPECT_NEAR (parameterValue (p, id), value, 1.0e-4f) << golden.file << " " << id;
    }
}

TEST (StateBlock, RestoringMakesTheManagerReevaluate)
{
    QSP::PluginProcessor source;
    // Preset 3 is loaded in a separate processor, so only the restored block carries it to p.
    source.getPresetManager().loadFactoryPreset (3);
    const auto preset3 = stateOfProcessor (source);

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    restore (p, preset3);
    // stateOf turns the manager's state into a PresetState that is compared as a whole; the name
    // is the one factory preset 3 carries.
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));

    // Values that match no preset leave none current, rather than the one before marked modified.
    setNonDefaultValues (source);
    // The restored values match no preset, and p is currently on preset 3.
    restore (p, stateOfProcessor (source));
    EXPECT_EQ (stateOf (manager), PresetState {});
}
}

namespace
{
using namespace qsp::test;

/** A wrapped document around the depth 12, mix 50 tree, with extra attributes on the parameter tree. */
std::string stateWithTreeAttributes (const std::string& attributes, const std::string& inner = {})
{
    // A space is written before attributes, so attributes may be empty; inner is appended after
    // the two PARAM entries.
    return R"(<?xml version="1.0" encoding="UTF-8"?> <VelmoraQuellspanState version="4"><PARAMETERS )" + attributes
         + R"(><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/>)" + inner + "</PARAMETERS></VelmoraQuellspanState>";
}

/** The same document padded with white space inside the wrapper to exactly `size` bytes. */
std::string stateOfSize (size_t size)
{
    // Cuts off the closing tag, pads with spaces up to size minus the tag's length, then puts the
    // tag back. size must be at least the unpadded length, because a smaller one would truncate
    // the document instead.
    auto text = stateWithTreeAttributes ("");
    const auto close = std::string ("</VelmoraQuellspanState>");
    text.resize (text.size() - close.size());
    text.resize (size - close.size(), ' ');
    return text + close;
}

std::string repeated (const std::string& part, size_t times)
{
    std::string text;
    text.reserve (part.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

TEST (StateBlock, HostileBlocksLoadOrAreRefusedWholeAndChangeNothingElse)
{
    // maxTextBytes is the document size limit; the cases sit exactly on it and one byte beyond it.
    const auto cap = QSP::StateBlock::maxTextBytes;
    struct Case { const char* name; std::string document; bool loads; };
    // The caps count across the whole document, so the attribute, element and depth cases, each
    // adding a full cap on top of the wrapper, PARAMETERS and PARAM structure, go past them. In
    // the last case a single-quoted value of cap/5 double quotes reads at about a fifth of the
    // cap, but each quote is saved as the six bytes of &quot;; with a cap of 1000, 200 quotes
    // would save as 1200 bytes.
    const std::vector<Case> cases {
        { "binary attribute whose size prefix is -1", stateWithTreeAttributes (R"(base64:blob="-1.AAAAAAAA")"), true },
        { "binary attribute whose size prefix is 4294967295",
          stateWithTreeAttributes (R"(base64:blob="4294967295.AAAAAAAA")"), true },
        { "raw control characters in an attribute", stateWithTreeAttributes ("velmoraPresetName=\"a\x1b\x01\x7f\tz\""), true },
        { "references to control characters, as JUCE writes them", stateWithTreeAttributes (R"(velmoraPresetName="a&#27;&#1;z")"), true },
        { "line ends inside an attribute", stateWithTreeAttributes ("note=\"a\r\nb\""), true },
        { "document exactly at the size cap", stateOfSize (cap), true },
        { "document one byte beyond the size cap", stateOfSize (cap + 1), false },
        { "more attributes than the caps allow",
          stateWithTreeAttributes ([] { std::string a; for (int i = 0; i < QSP::UntrustedXml::maxAttributes; ++i) a += " a" + std::to_string (i) + "=\"\""; return a; }()),
          false },
        { "more elements than the caps allow",
          stateWithTreeAttributes ("", repeated ("<x/>", (size_t) QSP::UntrustedXml::maxElements)), false },
        { "nested deeper than the caps allow",
          stateWithTreeAttributes ("", repeated ("<x>", (size_t) QSP::UntrustedXml::maxDepth) + repeated ("</x>", (size_t) QSP::UntrustedXml::maxDepth)),
          false },
        { "within the caps, but would save beyond the size cap (every quote becomes &quot;)",
          stateWithTreeAttributes ("note='" + std::string (cap / 5, '"') + "'"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QSP::PluginProcessor p;
        setNonDefaultValues (p);
        const auto before = parameterValues (p);
        // Copies the whole tree, not just the values, so a refused block can be shown to leave no
        // attribute or child behind.
        const auto treeBefore = p.getParameterTree().copyState();

        auto block = blockAroundBytes (c.document);
        // input is a separate copy, so the comparison after the restore shows whether the
        // processor wrote into the block it was given.
        const auto input = block;
        restore (p, block);
        EXPECT_EQ (block, input) << "the input is not changed";

        if (c.loads)
        {
            EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f);
            EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 50.0f);

            // Whatever is accepted is saved so that the next restore reads it back.
            QSP::PluginProcessor reloaded;
            // Restoring what p saves into a fresh processor must give the same values and the same
            // bytes, so accepted oddities survive a further save.
            restore (reloaded, stateOfProcessor (p));
            EXPECT_EQ (parameterValues (reloaded), parameterValues (p));
            EXPECT_EQ (stateOfProcessor (reloaded), stateOfProcessor (p));
        }
        else
        {
            EXPECT_EQ (parameterValues (p), before);
            EXPECT_TRUE (p.getParameterTree().copyState().isEquivalentTo (treeBefore)) << "nothing left behind";
        }
    }
}
}
