// The built plug-ins under a host that hands over garbage: component states with hostile trailers, and
// automation of NaN and infinities. The host must come through unharmed and the plug-in keep its values.
#include "HostedPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace qsp::test::host;

constexpr const char* parameterIds[] { "sensitivity", "depth", "attack", "release", "autoSensitivity", "autoRelease",
                                       "activeRangeLow", "activeRangeHigh", "mix", "stereoSidechainMode",
                                       "outputGainDb", "listen" };

/** Our twelve parameters as the host lists them: first and in order for VST3, by URI for LV2. */
std::vector<juce::AudioProcessorParameter*> ourParameters (juce::AudioPluginInstance& plugin, bool isLv2)
{
    std::vector<juce::AudioProcessorParameter*> result;
    const auto& params = plugin.getParameters();
    for (int i = 0; i < (int) std::size (parameterIds); ++i)
        result.push_back (isLv2 ? findByIdSuffix (params, parameterIds[i]) : params[i]);
    return result;
}

std::vector<float> valuesOf (const std::vector<juce::AudioProcessorParameter*>& params)
{
    std::vector<float> values;
    for (const auto* p : params)
        values.push_back (p != nullptr ? p->getValue() : -1.0f);
    return values;
}

::testing::AssertionResult sameValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    for (size_t i = 0; i < std::size (parameterIds); ++i)
        if (! (std::abs (actual.at (i) - expected.at (i)) <= 1.0e-6f))
            return ::testing::AssertionFailure() << parameterIds[i] << " is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

//==============================================================================
// VST3 component states. JUCE's host keeps them base64-encoded in an XML document of its own.

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, component;
    plugin.getStateInformation (hostState);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

constexpr char trailerMagic[] = "JUCEPrivateData";
constexpr size_t magicLength = sizeof (trailerMagic) - 1;

/** The plug-in's own block: the component state without the wrapper's trailer (an 8-byte separator, the
    private data, its 64-bit size and the magic text). */
juce::MemoryBlock withoutTrailer (const juce::MemoryBlock& component)
{
    const auto size = component.getSize();
    if (size < magicLength + 16)
        return {};
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, static_cast<const char*> (component.getData()) + size - magicLength - 8, 8);
    const auto trailer = 8 + privateSize + 8 + magicLength;
    return trailer <= size ? juce::MemoryBlock (component.getData(), size - trailer) : juce::MemoryBlock();
}

juce::MemoryBlock concatenate (std::initializer_list<const juce::MemoryBlock*> parts)
{
    juce::MemoryBlock result;
    for (const auto* part : parts)
        result.append (part->getData(), part->getSize());
    return result;
}

juce::MemoryBlock littleEndian64 (juce::uint64 value)
{
    juce::MemoryBlock block (8);
    for (size_t i = 0; i < 8; ++i)
        block[i] = (char) ((value >> (8 * i)) & 0xff);
    return block;
}

juce::MemoryBlock text (const char* t) { return { t, std::strlen (t) }; }

/** The wrapper's trailer around private data, with the size field given separately so it can lie. */
juce::MemoryBlock trailer (const juce::MemoryBlock& privateData, juce::uint64 sizeField)
{
    const auto separator = littleEndian64 (0), size = littleEndian64 (sizeField), magic = text (trailerMagic);
    return concatenate ({ &separator, &privateData, &size, &magic });
}

/** A private value tree of the wrapper's type whose first count (of properties, or of children after no
    properties) claims two billion entries in a few bytes. */
juce::MemoryBlock privateTreeClaiming (bool children)
{
    juce::MemoryOutputStream out;
    out.writeString (trailerMagic);
    if (children)
        out.writeCompressedInt (0);
    out.writeCompressedInt (0x7fffffff);
    return out.getMemoryBlock();
}

/** A private value tree whose single child has a single child, and so on, this many levels deep. */
juce::MemoryBlock privateTreeNested (int levels)
{
    juce::MemoryOutputStream out;
    out.writeString (trailerMagic);
    for (int i = 0; i < levels; ++i)
    {
        out.writeCompressedInt (0); // properties
        out.writeCompressedInt (1); // children
        out.writeString ("a");
    }
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

TEST (HostedVst3State, HostileTrailersAreRefusedAndALaterValidStateLoads)
{
    auto l = load (formats()[0]);
    ASSERT_NE (l.instance, nullptr);
    auto& plugin = *l.instance;
    const auto params = ourParameters (plugin, false);

    // State B: depth and mix moved; state A, the one the plug-in holds while hostile states arrive. The
    // values are those read back from each state (saved with the parameters' steps).
    params[1]->setValue (0.3f);
    params[8]->setValue (0.5f);
    const auto stateB = componentState (plugin);
    const auto blockB = withoutTrailer (stateB);
    ASSERT_GT (blockB.getSize(), 9u);
    ASSERT_EQ (std::memcmp (blockB.getData(), "VC2!", 4), 0) << "the plug-in's own block comes first";

    params[1]->setValue (0.8f);
    params[8]->setValue (0.9f);
    const auto stateA = componentState (plugin);

    setComponentState (plugin, stateB);
    const auto valuesB = valuesOf (params);
    setComponentState (plugin, stateA);
    const auto valuesA = valuesOf (params);
    ASSERT_FALSE (sameValues (valuesA, valuesB));

    const auto noPrivateData = juce::MemoryBlock();
    const auto streamSize = blockB.getSize() + 8 + 8 + magicLength;
    const auto cutMagic = text ("JUCEPrivateDat");
    const auto zero = littleEndian64 (0);
    const auto separator = littleEndian64 (0);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool loads;
    };

    const auto withTrailer = [&] (juce::uint64 size)
    {
        const auto t = trailer (noPrivateData, size);
        return concatenate ({ &blockB, &t });
    };
    const auto withPrivate = [&] (const juce::MemoryBlock& data)
    {
        const auto t = trailer (data, data.getSize());
        return concatenate ({ &blockB, &t });
    };

    const std::vector<Case> cases {
        { "size 0x7FFFFFF0", withTrailer (0x7FFFFFF0ull), false },
        { "size 0x0000100000000010", withTrailer (0x0000100000000010ull), false },
        { "size negative as signed", withTrailer ((juce::uint64) -16), false },
        { "size of the whole stream", withTrailer (streamSize), false },
        { "size of everything before the trailer", withTrailer (streamSize - 8 - magicLength), false },
        { "size zero, no private data", withTrailer (0), true },
        { "size zero, no separator", [&] { const auto m = text (trailerMagic); return concatenate ({ &blockB, &zero, &m }); }(), false },
        { "only a trailer", trailer (noPrivateData, 0), false },
        { "magic text cut short", [&] { return concatenate ({ &blockB, &separator, &zero, &cutMagic }); }(), true },
        { "private tree claiming two billion properties", withPrivate (privateTreeClaiming (false)), true },
        { "private tree claiming two billion children", withPrivate (privateTreeClaiming (true)), true },
        { "private tree nested 300000 levels deep", withPrivate (privateTreeNested (300000)), true },
        { "the state as saved", stateB, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setComponentState (plugin, stateA);
        ASSERT_TRUE (sameValues (valuesOf (params), valuesA));

        const auto start = std::chrono::steady_clock::now();
        setComponentState (plugin, c.state);
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));

        EXPECT_TRUE (sameValues (valuesOf (params), c.loads ? valuesB : valuesA));
    }

    // A valid state after all of them still loads, and the instance still saves what it holds.
    setComponentState (plugin, stateB);
    EXPECT_TRUE (sameValues (valuesOf (params), valuesB));
    EXPECT_EQ (withoutTrailer (componentState (plugin)), blockB);
}

//==============================================================================
// Automation of values that are no numbers.

/** Runs the material through the instance, block by block; before each block in `automated` the
    parameter is set to the value. Returns left then right output. */
std::vector<float> processWithAutomation (juce::AudioPluginInstance& plugin, const Material& m,
                                          juce::AudioProcessorParameter* parameter, float value,
                                          const std::vector<int>& automated)
{
    return processBlocks (plugin, 512, true, m, [&] (int block) {
        if (parameter != nullptr && std::find (automated.begin(), automated.end(), block) != automated.end())
            parameter->setValue (value);
    });
}

size_t firstNonFinite (const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (! std::isfinite (samples[i]))
            return i;
    return samples.size();
}

TEST (HostedAutomation, NaNAndInfinitiesChangeNoParameterAndNoSample)
{
    auto material = makeMaterial();
    for (auto* channel : { &material.mainLeft, &material.mainRight, &material.scLeft, &material.scRight })
        channel->resize (24000);

    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<int> automated { 2, 3, 9, 20 };

    for (const auto& format : formats())
    {
        const bool isLv2 = juce::String (format.name) == "LV2";

        for (size_t p = 0; p < std::size (parameterIds); ++p)
        {
            auto l = load (format);
            ASSERT_NE (l.instance, nullptr);
            auto& plugin = *l.instance;
            ASSERT_TRUE (setSidechain (plugin, true));
            const auto params = ourParameters (plugin, isLv2);
            ASSERT_NE (params[p], nullptr) << parameterIds[p];

            const auto expected = processWithAutomation (plugin, material, nullptr, 0.0f, {});
            ASSERT_EQ (firstNonFinite (expected), expected.size());
            const auto valuesBefore = valuesOf (params);

            // JUCE's LV2 host pins an infinity to the range's end before it sends it, so through LV2 only
            // a NaN reaches the plug-in as such.
            const auto values = isLv2 ? std::vector<float> { std::numeric_limits<float>::quiet_NaN() }
                                      : std::vector<float> { std::numeric_limits<float>::quiet_NaN(), inf, -inf };

            for (const auto value : values)
            {
                SCOPED_TRACE (std::string (format.name) + ", " + parameterIds[p] + " = " + std::to_string (value));
                const auto actual = processWithAutomation (plugin, material, params[p], value, automated);

                ASSERT_EQ (actual.size(), expected.size());
                EXPECT_EQ (firstNonFinite (actual), actual.size()) << "a sample that is not finite";
                const auto d = qsp::test::maxDifference (actual, expected);
                EXPECT_LE (d.worst, 1.0e-6f) << qsp::test::describe (d, actual, expected);

                // What the plug-in saves is what it had: its parameters kept their values.
                auto fresh = load (format);
                ASSERT_NE (fresh.instance, nullptr);
                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                fresh.instance->setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_TRUE (sameValues (valuesOf (ourParameters (*fresh.instance, isLv2)), valuesBefore));
            }
        }
    }
}
} // namespace
