#include "state/ParameterState.h"
#include "state/StateBlock.h"

#include <cmath>
#include <limits>

namespace QSP::ParameterState
{
namespace
{
    const juce::Identifier entryType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    bool isAsciiSpace (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool startsWithIgnoringCase (juce::String::CharPointerType p, const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (juce::CharacterFunctions::toLowerCase (*p) != (juce::juce_wchar) *word)
                return false;
        return true;
    }

    /** The number of a value text, read as JUCE reads numbers, or NaN when the text is not a number: it
        must start, after ASCII white space, with a decimal number or "inf" and the number must end the text
        or be followed by white space (a unit may follow). So "abc", "", "0x1F" and a number behind a
        no-break space are not numbers, where JUCE's reader would make 0 of them. An exponent of more than
        nine digits, on which JUCE's reader overflows an int, is beyond the double range anyway. */
    double readNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (isAsciiSpace (*p))
            ++p;

        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        if (startsWithIgnoringCase (p, "inf"))
        {
            p += 3;
            if (*p != 0 && ! isAsciiSpace (*p))
                return notANumber;
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }

        bool mantissaIsZero = true, pointFound = false, anyDigit = false;
        for (;; ++p)
        {
            if (p.isDigit())
            {
                anyDigit = true;
                mantissaIsZero = mantissaIsZero && *p == '0';
            }
            else if (*p == '.' && ! pointFound)
                pointFound = true;
            else
                break;
        }

        if (! anyDigit)
            return notANumber;

        bool exponentTooLong = false, negativeExponent = false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            negativeExponent = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            if (! p.isDigit())
                return notANumber;
            while (*p == '0')
                ++p;

            int digits = 0;
            for (; p.isDigit(); ++p)
                ++digits;

            exponentTooLong = digits > 9;
        }

        if (*p != 0 && ! isAsciiSpace (*p))
            return notANumber;

        if (exponentTooLong)
        {
            if (negativeExponent || mantissaIsZero)
                return 0.0;
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }

        return text.getDoubleValue();
    }

    /** The container reads values as floats: a NaN would reach the audio and a double beyond the float
        range cannot be converted at all, so neither may get through. The value is stored as the number
        read, so that nothing reads the text again. Returns false for an entry to drop. */
    bool makeValueUsable (juce::ValueTree& entry)
    {
        const auto* value = entry.getPropertyPointer (valueProperty);
        if (value == nullptr)
            return true;

        const auto number = readNumber (value->toString());
        if (std::isnan (number))
            return false;

        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        entry.setProperty (valueProperty, juce::jlimit (-largest, largest, number), nullptr);
        return true;
    }

    /** The container would put a parameter that the tree does not mention back to its default; a partial
        tree (an older state, a preset listing only some parameters) must leave it as it is instead, but for
        those named in `defaultWhenMissing`. */
    void keepValuesOfMissingParameters (const juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree,
                                        const juce::StringArray& defaultWhenMissing)
    {
        for (auto* parameter : parameters.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->getParameterID()).isValid()
                || defaultWhenMissing.contains (ranged->getParameterID()))
                continue;

            const auto& id = ranged->getParameterID();
            juce::ValueTree entry (entryType);
            entry.setProperty (idProperty, id, nullptr);
            entry.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (entry, nullptr);
        }
    }
}

bool replace (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState,
              const juce::StringArray& defaultWhenMissing)
{
    // Only a parameter the tree does not mention at all goes back to its default; one whose value is
    // dropped below keeps its value, as every other does.
    juce::StringArray unmentioned;
    for (const auto& id : defaultWhenMissing)
        if (! newState.getChildWithProperty (idProperty, id).isValid())
            unmentioned.add (id);

    for (int i = newState.getNumChildren(); --i >= 0;)
    {
        auto entry = newState.getChild (i);

        if (parameters.getParameter (entry[idProperty].toString()) != nullptr && ! makeValueUsable (entry))
            newState.removeChild (i, nullptr);
    }

    keepValuesOfMissingParameters (parameters, newState, unmentioned);
    if (! StateBlock::wouldReadBack (newState))
        return false;

    parameters.replaceState (newState);
    return true;
}

void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
              const juce::StringArray& defaultWhenMissing)
{
    if (auto tree = StateBlock::read (data, sizeInBytes); tree.isValid())
        replace (parameters, std::move (tree), defaultWhenMissing);
}
}
