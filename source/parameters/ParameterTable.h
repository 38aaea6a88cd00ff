#pragma once

#include "dsp/DuckerSettings.h"

#include <juce_core/juce_core.h>

#include <array>

// The host parameters, once: their IDs, names, ranges, units, texts and preset tolerances, and which
// setting of the engine each one drives. The host's layout, the processor's settings snapshot, the preset
// values and their comparison and the window's attachments are all made from this table.
namespace QSP::Params
{
namespace ID
{
    inline const juce::String sensitivity { "sensitivity" };
    inline const juce::String depth { "depth" };
    inline const juce::String attackMs { "attack" };
    inline const juce::String releaseMs { "release" };
    inline const juce::String autoSensitivity { "autoSensitivity" };
    inline const juce::String autoRelease { "autoRelease" };
    inline const juce::String activeRangeLow { "activeRangeLow" };
    inline const juce::String activeRangeHigh { "activeRangeHigh" };
    inline const juce::String mix { "mix" };
    inline const juce::String stereoSidechainMode { "stereoSidechainMode" };
    inline const juce::String outputGainDb { "outputGainDb" };
    inline const juce::String listen { "listen" };
}

/** The choices of "stereoSidechainMode", in the order of SidechainMode. */
inline const juce::StringArray sidechainModeChoices { "Stereo", "Max", "Side" };

/** The choices of "listen", in the order of Listen. */
inline const juce::StringArray listenChoices { "Output", "Removed" };

enum class Kind
{
    number, // a knob: a float range in real units
    toggle, // a switch: 0 or 1
    choice  // one of choices(), by index
};

/** How a number is shown: its value then " " and the unit. */
enum class TextStyle
{
    oneDecimal,        // "-50.0 dBFS"
    wholeNumber,       // "100 ms"
    frequency,         // "300 Hz", "1.2 kHz"
    signedOneDecimal,  // "+3.0 dB"
    plain              // switches and the choice: the parameter's own text
};

struct Parameter
{
    const juce::String& id;
    const char* name;
    Kind kind;
    float minimum, maximum, step, skew;
    const char* unit;
    TextStyle text;
    /** How far a live value may lie from a preset's and still be that preset (numbers only). */
    float presetTolerance;
    /** The setting's value in the parameter's real units, and the setting made from such a value. */
    float (*get) (const DuckerSettings&);
    void (*set) (DuckerSettings&, float);

    juce::NormalisableRange<float> range() const { return { minimum, maximum, step, skew }; }
    float defaultValue() const { return get (DuckerSettings {}); }
    /** True when a live value (NaN: none) counts as the target value, as preset matching judges. */
    bool matches (float live, float target) const;
};

inline constexpr int numParameters = 12;

/** The parameters in host order. */
extern const std::array<Parameter, numParameters> table;

/** The texts of a choice parameter's values, by index; empty for the other kinds. */
const juce::StringArray& choices (const Parameter& parameter);

/** The entry of an ID; null when there is none. */
const Parameter* find (const juce::String& id);

/** The text a number is shown with, as hosts and the window show it. */
juce::String valueText (const Parameter& parameter, float value);
}
