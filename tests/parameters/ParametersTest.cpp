/*
 * Builds a fresh processor and checks what a host sees of its parameters: twelve in a fixed order
 * with their IDs, names, units and defaults, then the ranges, steps and skews of the continuous
 * ones, and the texts values are shown as. The free function oneDecimal and the kilohertz texts
 * are checked for rounding ties away from zero. The param helper turns a missing ID into a thrown
 * error, which fails the test instead of dereferencing null.
 */
#include "parameters/ValueText.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::RangedAudioParameter& param (QSP::PluginProcessor& p, const juce::String& id)
{
    auto* found = p.getParameterTree().getParameter (id);
    if (found == nullptr)
        throw std::runtime_error ("missing parameter " + id.toStdString());
    return *found;
}

TEST (Parameters, HostSeesTwelveInTableOrderWithNamesLabelsAndDefaults)
{
    QSP::PluginProcessor p;
    using namespace QSP::Params;

    struct Expected { juce::String id, name, label; float defaultValue; };
    const std::vector<Expected> expected {
        { ID::sensitivity, "Sensitivity", "dBFS", -50.0f },
        { ID::depth, "Depth", "dB", 24.0f },
        { ID::attackMs, "Attack", "ms", 5.0f },
        { ID::releaseMs, "Release", "ms", 100.0f },
        { ID::autoSensitivity, "Auto Sensitivity", "", 0.0f },
        { ID::autoRelease, "Auto Release", "", 0.0f },
        { ID::activeRangeLow, "Active Range Low", "Hz", 20.0f },
        { ID::activeRangeHigh, "Active Range High", "Hz", 20000.0f },
        { ID::mix, "Mix", "%", 100.0f },
        { ID::stereoSidechainMode, "Sidechain Mode", "", 0.0f },
        { ID::outputGainDb, "Output Gain", "dB", 0.0f },
        { ID::listen, "Listen", "", 0.0f },
    };

    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id) << i;
        EXPECT_EQ (ranged->getName (100), expected[i].name) << i;
        EXPECT_EQ (ranged->getLabel(), expected[i].label) << i;
        // getValue is normalised, so it is mapped back to the real range; on a fresh processor
        // that is the default, e.g. Depth gives 24.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), expected[i].defaultValue) << i;
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_EQ (ranged->getVersionHint(), 1);
    }
}

TEST (Parameters, RangesStepsAndSkews)
{
    QSP::PluginProcessor p;
    using namespace QSP::Params;

    struct Range { juce::String id; float start, end, interval, skew; };
    // Only the continuous parameters are listed, since the on/off ones and the choice have no skew
    // to check. As JUCE defines it, a skew below 1 gives more of the control's travel to the low
    // end.
    const std::vector<Range> ranges {
        { ID::sensitivity, -80, -20, 0.1f, 1 }, { ID::depth, 0, 36, 0.1f, 0.5f },
        { ID::attackMs, 0.1f, 50, 0.1f, 0.3f },  { ID::releaseMs, 10, 1000, 1, 0.4f },
        { ID::activeRangeLow, 20, 20000, 1, 0.25f }, { ID::activeRangeHigh, 20, 20000, 1, 0.25f },
        { ID::mix, 0, 100, 0.1f, 1 }, { ID::outputGainDb, -24, 24, 0.1f, 1 },
    };

    for (const auto& r : ranges)
    {
        const auto& range = param (p, r.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.start) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.end) << r.id;
        EXPECT_FLOAT_EQ (range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (range.skew, r.skew) << r.id;
        EXPECT_FALSE (range.symmetricSkew) << r.id;
    }

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param (p, ID::stereoSidechainMode));
    ASSERT_NE (mode, nullptr);
    // Order matters here: the normalised value 1.0 picks the last choice, which is why "Side" is
    // expected below.
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Stereo", "Max", "Side" }));
}

TEST (Parameters, ValueTexts)
{
    QSP::PluginProcessor p;
    using namespace QSP::Params;

    struct Case { juce::String id; float value; const char* text; };
    // Mix is shown to whole percent although its step is 0.1, so 99.5 rounds up to "100 %" and 0.4
    // down to "0 %". The frequencies switch from Hz to one-decimal kHz at 1000.
    const std::vector<Case> cases {
        { ID::sensitivity, -50, "-50.0 dBFS" },  { ID::sensitivity, -80, "-80.0 dBFS" },
        { ID::depth, 0, "0.0 dB" },              { ID::attackMs, 0.1f, "0.1 ms" },
        { ID::releaseMs, 10, "10 ms" },          { ID::releaseMs, 1000, "1000 ms" },
        { ID::activeRangeLow, 20, "20 Hz" },     { ID::activeRangeLow, 999, "999 Hz" },
        { ID::activeRangeHigh, 1000, "1.0 kHz" }, { ID::activeRangeHigh, 20000, "20.0 kHz" },
        { ID::mix, 100, "100 %" },               { ID::mix, 99.5f, "100 %" },
        { ID::mix, 0.4f, "0 %" },                { ID::outputGainDb, 3, "+3.0 dB" },
        { ID::outputGainDb, 0, "0.0 dB" },       { ID::outputGainDb, -6.5f, "-6.5 dB" },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        EXPECT_EQ (prm.getText (prm.convertTo0to1 (c.value), 100), juce::String (c.text)) << c.id << " " << c.value;
    }

    EXPECT_EQ (param (p, ID::stereoSidechainMode).getText (1.0f, 100), "Side");
    EXPECT_EQ (param (p, ID::autoRelease).getText (1.0f, 100), "On");
}

TEST (Parameters, OneDecimalRoundsTiesAwayFromZero)
{
    struct Case { double value; const char* text; };
    // Halves round away from zero for both signs. A negative value that rounds to zero keeps its
    // sign, so -0.04 gives "-0.0", and -79.95 and 999.95 show the carry into the next digit.
    const std::vector<Case> cases {
        { 1.25, "1.3" },    { 2.25, "2.3" },    { 0.25, "0.3" },    { 19.25, "19.3" },
        { -1.25, "-1.3" },  { -37.25, "-37.3" }, { -0.25, "-0.3" }, { 12.75, "12.8" },
        { 1.24, "1.2" },    { 1.26, "1.3" },    { -6.5, "-6.5" },   { 0.0, "0.0" },
        { 24.0, "24.0" },   { 0.1, "0.1" },     { -79.95, "-80.0" }, { 999.95, "1000.0" },
        { -0.04, "-0.0" },  { -1.0e22, "-10000000000000000000000.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QSP::oneDecimal (c.value), juce::String (c.text)) << c.value;

    // Beyond the table: what JUCE's stream writes for the rounded number (which it cuts at 48 characters).
    for (const auto value : { 1.0e40, -1.7e30, 123456.7, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
        EXPECT_EQ (QSP::oneDecimal (value), juce::String (std::round (value * 10.0) / 10.0, 1)) << value;

    // The longest doubles are written whole: a 1 and 300 digits, and one decimal.
    EXPECT_EQ (QSP::oneDecimal (-1.0e300).length(), 304);
    // The double nearest 1e300 is not exactly a power of ten, so its exact digits follow the
    // leading 1. The length of 304 is the sign, 301 digits, the point and one decimal.
    EXPECT_TRUE (QSP::oneDecimal (-1.0e300).startsWith ("-1000000000000000052504760"));
}

TEST (Parameters, KilohertzTextsRoundTiesAwayFromZeroOnBothRangeEdges)
{
    QSP::PluginProcessor p;
    using namespace QSP::Params;

    // 1250 Hz is 1.25 kHz exactly: a tie, which rounding to even would show as "1.2 kHz".
    for (const auto& id : { ID::activeRangeLow, ID::activeRangeHigh })
    {
        auto& prm = param (p, id);

        for (int kHz = 1; kHz <= 19; ++kHz)
        {
            // Each value is k kHz plus 250 Hz, a tie at one decimal: 1250 Hz must read "1.3 kHz",
            // and so on up to 19250.
            const auto hz = (float) (kHz * 1000 + 250);
            EXPECT_EQ (prm.getText (prm.convertTo0to1 (hz), 100), juce::String (kHz) + ".3 kHz") << id << " " << hz;
        }

        struct Case { float hz; const char* text; };
        // 19950 Hz is 19.95 kHz, a tie that carries into "20.0 kHz"; 999 Hz stays below the
        // kilohertz switch.
        for (const auto& c : std::vector<Case> { { 1249, "1.2 kHz" }, { 1251, "1.3 kHz" }, { 1750, "1.8 kHz" },
                                                 { 19950, "20.0 kHz" }, { 999, "999 Hz" } })
            EXPECT_EQ (prm.getText (prm.convertTo0to1 (c.hz), 100), juce::String (c.text)) << id << " " << c.hz;
    }
}
}
