#include "ParameterState.h"

#include <cmath>
#include <limits>

namespace QSP::ParameterState
{
namespace
{
    const juce::Identifier entryType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    /** The container reads values as floats: a NaN would reach the audio and a double beyond the float
        range cannot be converted at all, so neither may get through. Returns false for an entry to drop. */
    bool makeValueUsable (juce::ValueTree& entry)
    {
        const auto* value = entry.getPropertyPointer (valueProperty);
        if (value == nullptr)
            return true;

        const auto number = static_cast<double> (*value);
        if (std::isnan (number))
            return false;

        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        if (std::abs (number) > largest)
            entry.setProperty (valueProperty, std::copysign (largest, number), nullptr);

        return true;
    }

    /** The container would put a parameter that the tree does not mention back to its default; a partial
        tree (an older state, a preset listing only some parameters) must leave it as it is instead. */
    void keepValuesOfMissingParameters (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree)
    {
        for (auto* parameter : parameters.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->getParameterID()).isValid())
                continue;

            const auto& id = ranged->getParameterID();
            juce::ValueTree entry (entryType);
            entry.setProperty (idProperty, id, nullptr);
            entry.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (entry, nullptr);
        }
    }
}

bool isParameterTree (const juce::XmlElement& element)
{
    return element.getTagName().equalsIgnoreCase (treeType.toString());
}

void replace (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState)
{
    for (int i = newState.getNumChildren(); --i >= 0;)
    {
        auto entry = newState.getChild (i);

        if (parameters.getParameter (entry[idProperty].toString()) != nullptr && ! makeValueUsable (entry))
            newState.removeChild (i, nullptr);
    }

    keepValuesOfMissingParameters (parameters, newState);
    parameters.replaceState (newState);
}
}
