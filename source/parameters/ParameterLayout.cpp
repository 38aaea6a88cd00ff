/*
 * Builds the host layout from the parameter table, with one JUCE parameter per entry in table
 * order. The entry's kind chooses the parameter class.
 */
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterTable.h"

namespace QSP::Params
{
namespace
{
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Parameter& p)
    {
        // Every ID carries version hint 1.
        const juce::ParameterID id { p.id, 1 };
        const auto defaultValue = p.defaultValue();

        switch (p.kind)
        {
            case Kind::toggle: return std::make_unique<juce::AudioParameterBool> (id, p.name, defaultValue > 0.5f);
            case Kind::choice:
                // The default is the setting's enum value as a float, truncated to an index into
                // choices().
                return std::make_unique<juce::AudioParameterChoice> (id, p.name, choices (p), (int) defaultValue);
            case Kind::number:
            default:
                return std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, p.range(), defaultValue,
                    juce::AudioParameterFloatAttributes().withLabel (p.unit).withStringFromValueFunction (
                        [&p] (float value, int) { return valueText (p, value); }));
        }
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& parameter : table)
        layout.add (makeParameter (parameter));
    return layout;
}
}
