/*
 * Builds the plug-in's parameter layout. Each float parameter gets a range, a default, a unit
 * label and a text function that formats its value for hosts; the two switches start off, and one
 * choice sets the stereo sidechain mode. The helpers in the anonymous namespace wrap the repeated
 * constructions, and createLayout adds the parameters in their order.
 */
#include "Quellspan.h"

namespace QSP::Params
{
namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using TextFunction = std::function<juce::String (float, int)>;

    // Adds 0.5 before truncating, so a non-negative value rounds to the nearest integer: 99.6
    // shows as 100.
    juce::String roundedInteger (float value) { return juce::String ((int) (value + 0.5f)); }

    juce::String frequencyText (float hz, int)
    {
        // The test uses the unrounded value: 1500 takes the kHz text of 1.5, while 440 shows as
        // "440 Hz".
        if (hz >= 1000.0f)
            return oneDecimal (hz / 1000.0f) + " kHz";
        return roundedInteger (hz) + " Hz";
    }

    juce::String outputGainText (float db, int)
    {
        // Only gains above zero get a plus sign, so 0 dB and cuts show none.
        return (db > 0.0f ? "+" : "") + oneDecimal (db) + " dB";
    }

    TextFunction withSuffix (juce::String suffix, bool integer)
    {
        return [suffix, integer] (float value, int)
        {
            return (integer ? roundedInteger (value) : oneDecimal (value)) + suffix;
        };
    }

    void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
                   juce::NormalisableRange<float> range, float defaultValue,
                   const juce::String& unit, TextFunction toText)
    {
        // Every float parameter is declared with version hint 1 in its ID.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (unit).withStringFromValueFunction (std::move (toText))));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name)
    {
        // Switches all start off.
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;
    // Ranges read start, end, step and skew, and a skew of 1 is linear.
    addFloat (layout, ID::sensitivity, Name::sensitivity, { -80.0f, -20.0f, 0.1f, 1.0f }, -50.0f, "dBFS",
              withSuffix (" dBFS", false));
    addFloat (layout, ID::depth, Name::depth, { 0.0f, 36.0f, 0.1f, 0.5f }, 24.0f, "dB", withSuffix (" dB", false));
    addFloat (layout, ID::attackMs, Name::attackMs, { 0.1f, 50.0f, 0.1f, 0.3f }, 5.0f, "ms", withSuffix (" ms", false));
    addFloat (layout, ID::releaseMs, Name::releaseMs, { 10.0f, 1000.0f, 1.0f, 0.4f }, 100.0f, "ms",
              withSuffix (" ms", true));
    addBool (layout, ID::autoSensitivity, Name::autoSensitivity);
    addBool (layout, ID::autoRelease, Name::autoRelease);
    // A skew of 0.25 gives the low frequencies most of the control's travel across the 20 Hz to 20
    // kHz span.
    addFloat (layout, ID::activeRangeLow, Name::activeRangeLow, { 20.0f, 20000.0f, 1.0f, 0.25f }, 20.0f, "Hz",
              frequencyText);
    addFloat (layout, ID::activeRangeHigh, Name::activeRangeHigh, { 20.0f, 20000.0f, 1.0f, 0.25f }, 20000.0f, "Hz",
              frequencyText);
    addFloat (layout, ID::mix, Name::mix, { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%", withSuffix (" %", true));
    // Index 0 of sidechainModeChoices is the default.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ID::stereoSidechainMode, 1 },
                                                              Name::stereoSidechainMode, sidechainModeChoices, 0));
    addFloat (layout, ID::outputGainDb, Name::outputGainDb, { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB",
              outputGainText);
    return layout;
}
}
