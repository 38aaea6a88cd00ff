/*
 * Checks the factory preset table against the preset manager. Loading any preset must set every
 * parameter to the table's values, produce exactly one notification, and leave the manager on that
 * preset unmodified. matchesFactoryPreset must recognise that preset and no other. Out-of-range
 * indices must do nothing, and the match tolerance may absorb only rounding.
 */
#include "presets/FactoryPresets.h"
#include "PresetTestSupport.h"

#include <climits>

namespace
{
using namespace qsp::test;
using QSP::Presets::FACTORY_PRESETS;

/** The preset's values in host order, as the table stores them. */
std::vector<float> presetValues (const QSP::Presets::FactoryPreset& preset)
{
    // The order must match allParameterIds and parameterValues so the two can be compared element
    // by element. Booleans become 1 or 0, and the sidechain mode becomes its integer value.
    const auto& s = preset.settings;
    return { s.sensitivityDb, s.depthDb, s.attackMs, s.releaseMs, s.autoSensitivity ? 1.0f : 0.0f,
             s.autoRelease ? 1.0f : 0.0f, s.activeRangeLowHz, s.activeRangeHighHz, s.mixPercent,
             (float) (int) s.sidechainMode, s.outputGainDb };
}

// Collects every preset index that matches the current parameters. A result of exactly {i} proves
// no other preset shares its values.
std::vector<int> matchingPresets (QSP::PluginProcessor& p)
{
    std::vector<int> matches;
    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
        if (QSP::PresetManager::matchesFactoryPreset (p.getParameterTree(), i))
            matches.push_back (i);
    return matches;
}

TEST (FactoryPresets, EachPresetSetsItsValuesAndIsRecognisedAsItself)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    RecordingListener listener (manager);

    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
    {
        // Moving everything off its default first means a preset whose values equal the defaults
        // still has to set them.
        setNonDefaultValues (p);
        listener.seen.clear();

        manager.loadFactoryPreset (i);

        const auto& preset = FACTORY_PRESETS[(size_t) i];
        const auto expected = presetValues (preset);
        const auto actual = parameterValues (p);
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR (actual[k], expected[k], 1.0e-4f) << preset.name << ": " << allParameterIds()[k];

        EXPECT_EQ (matchingPresets (p), std::vector<int> { i }) << preset.name;
        EXPECT_EQ (stateOf (manager), (PresetState { i, -1, false, preset.name }));
        // One load yields one notification, not one per parameter.
        ASSERT_EQ (listener.seen.size(), 1u) << preset.name;
        EXPECT_EQ (listener.seen[0].state, (PresetState { i, -1, false, preset.name }));
    }
}

TEST (FactoryPresets, DefaultHoldsTheParameterDefaults)
{
    QSP::PluginProcessor p;
    setNonDefaultValues (p);
    p.getPresetManager().loadFactoryPreset (0);

    for (const auto& id : allParameterIds())
    {
        auto* parameter = p.getParameterTree().getParameter (id);
        // The expected value is the parameter's normalised default converted back into its own
        // range.
        EXPECT_FLOAT_EQ (parameterValue (p, id), parameter->convertFrom0to1 (parameter->getDefaultValue())) << id;
    }
    EXPECT_EQ (stateOf (p.getPresetManager()), (PresetState { 0, -1, false, "Default" }));
}

TEST (FactoryPresets, IndicesOutsideTheTableDoNothing)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    // Loading preset 5 and then changing depth gives a modified state, so any stray load or reset
    // would show in the values or the state.
    manager.loadFactoryPreset (5);
    setParameter (p, ID::depth, 3.0f);
    const auto values = parameterValues (p);
    const auto state = stateOf (manager);
    RecordingListener listener (manager);

    // Both too-large and negative indices are tried, including INT_MIN, which cannot be negated.
    for (int index : { 14, -1, 1000, INT_MIN })
    {
        manager.loadFactoryPreset (index);
        EXPECT_EQ (parameterValues (p), values) << index;
        EXPECT_EQ (stateOf (manager), state) << index;
        EXPECT_FALSE (QSP::PresetManager::matchesFactoryPreset (p.getParameterTree(), index)) << index;
    }
    EXPECT_TRUE (listener.seen.empty());
}

TEST (FactoryPresets, ToleranceOnlyAbsorbsRounding)
{
    // From "Default": one step of a parameter's own breaks the match, except that mix counts 99.9 as 100.
    struct Case { const juce::String& id; float value; bool matches; };
    // Starting from "Default", each case moves one parameter by a small step. Only mix at 99.9
    // still matches; 99.8 does not.
    const std::vector<Case> cases {
        { ID::sensitivity, -50.1f, false }, { ID::sensitivity, -49.9f, false },
        { ID::depth, 24.1f, false },        { ID::depth, 23.9f, false },
        { ID::attackMs, 5.1f, false },      { ID::attackMs, 4.9f, false },
        { ID::releaseMs, 101.0f, false },   { ID::releaseMs, 99.0f, false },
        { ID::activeRangeLow, 21.0f, false }, { ID::activeRangeHigh, 19999.0f, false },
        { ID::outputGainDb, 0.1f, false },  { ID::outputGainDb, -0.1f, false },
        { ID::mix, 99.9f, true },           { ID::mix, 99.8f, false },
        { ID::autoSensitivity, 1.0f, false }, { ID::autoRelease, 1.0f, false },
        { ID::stereoSidechainMode, 1.0f, false }, { ID::stereoSidechainMode, 2.0f, false },
    };

    for (const auto& c : cases)
    {
        QSP::PluginProcessor p;
        p.getPresetManager().loadFactoryPreset (0);
        setParameter (p, c.id, c.value);
        EXPECT_EQ (QSP::PresetManager::matchesFactoryPreset (p.getParameterTree(), 0), c.matches) << c.id << " " << c.value;
        // The modified flag must be exactly the inverse of the match.
        EXPECT_EQ (p.getPresetManager().isModified(), ! c.matches) << c.id << " " << c.value;
    }
}
}
