/*
 * Defines the twelve host parameters in one table. Each entry holds its range, text style and
 * preset tolerance, plus a get/set pair that maps the float value onto a DuckerSettings field, so
 * a default-constructed DuckerSettings supplies every default. choices, find and
 * Parameter::matches look entries up and compare values for presets. valueText formats a number
 * the way hosts and the editor show it.
 */
#include "parameters/ParameterTable.h"
#include "parameters/ValueText.h"

#include <cmath>

namespace QSP::Params
{
namespace
{
    // Toggles are stored as floats, and anything above 0.5 counts as on.
    bool isOn (float value) { return value > 0.5f; }
    float onOff (bool on) { return on ? 1.0f : 0.0f; }

    SidechainMode modeOf (float value)
    {
        // Rounds to the nearest index, then clamps it. With three modes, 1.6 gives mode 2, and so
        // does 7.
        return (SidechainMode) juce::jlimit (0, numSidechainModes - 1, (int) (value + 0.5f));
    }

    Listen listenOf (float value) { return value > 0.5f ? Listen::removed : Listen::output; }

    // Adds 0.5 and truncates, so 99.6 gives "100". Negatives truncate toward zero, so -0.7 gives
    // "0".
    juce::String roundedInteger (float value) { return juce::String ((int) (value + 0.5f)); }
}

// id, name, kind, minimum, maximum, step, skew, unit, text, preset tolerance, the setting
const std::array<Parameter, numParameters> table { {
    { ID::sensitivity, "Sensitivity", Kind::number, -80.0f, -20.0f, 0.1f, 1.0f, "dBFS", TextStyle::oneDecimal, 0.05f,
      [] (const DuckerSettings& s) { return s.sensitivityDb; }, [] (DuckerSettings& s, float v) { s.sensitivityDb = v; } },
    { ID::depth, "Depth", Kind::number, 0.0f, 36.0f, 0.1f, 0.5f, "dB", TextStyle::oneDecimal, 0.05f,
      [] (const DuckerSettings& s) { return s.depthDb; }, [] (DuckerSettings& s, float v) { s.depthDb = v; } },
    { ID::attackMs, "Attack", Kind::number, 0.1f, 50.0f, 0.1f, 0.3f, "ms", TextStyle::oneDecimal, 0.05f,
      [] (const DuckerSettings& s) { return s.attackMs; }, [] (DuckerSettings& s, float v) { s.attackMs = v; } },
    { ID::releaseMs, "Release", Kind::number, 10.0f, 1000.0f, 1.0f, 0.4f, "ms", TextStyle::wholeNumber, 0.5f,
      [] (const DuckerSettings& s) { return s.releaseMs; }, [] (DuckerSettings& s, float v) { s.releaseMs = v; } },
    { ID::autoSensitivity, "Auto Sensitivity", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, "", TextStyle::plain, 0.0f,
      [] (const DuckerSettings& s) { return onOff (s.autoSensitivity); },
      [] (DuckerSettings& s, float v) { s.autoSensitivity = isOn (v); } },
    { ID::autoRelease, "Auto Release", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, "", TextStyle::plain, 0.0f,
      [] (const DuckerSettings& s) { return onOff (s.autoRelease); },
      [] (DuckerSettings& s, float v) { s.autoRelease = isOn (v); } },
    { ID::activeRangeLow, "Active Range Low", Kind::number, 20.0f, 20000.0f, 1.0f, 0.25f, "Hz", TextStyle::frequency, 0.5f,
      [] (const DuckerSettings& s) { return s.activeRangeLowHz; },
      [] (DuckerSettings& s, float v) { s.activeRangeLowHz = v; } },
    { ID::activeRangeHigh, "Active Range High", Kind::number, 20.0f, 20000.0f, 1.0f, 0.25f, "Hz", TextStyle::frequency, 0.5f,
      [] (const DuckerSettings& s) { return s.activeRangeHighHz; },
      [] (DuckerSettings& s, float v) { s.activeRangeHighHz = v; } },
    { ID::mix, "Mix", Kind::number, 0.0f, 100.0f, 0.1f, 1.0f, "%", TextStyle::wholeNumber, 0.1f,
      [] (const DuckerSettings& s) { return s.mixPercent; }, [] (DuckerSettings& s, float v) { s.mixPercent = v; } },
    { ID::stereoSidechainMode, "Sidechain Mode", Kind::choice, 0.0f, (float) (numSidechainModes - 1), 1.0f, 1.0f, "",
      TextStyle::plain, 0.0f,
      [] (const DuckerSettings& s) { return (float) (int) s.sidechainMode; },
      [] (DuckerSettings& s, float v) { s.sidechainMode = modeOf (v); } },
    { ID::outputGainDb, "Output Gain", Kind::number, -24.0f, 24.0f, 0.1f, 1.0f, "dB", TextStyle::signedOneDecimal, 0.05f,
      [] (const DuckerSettings& s) { return s.outputGainDb; }, [] (DuckerSettings& s, float v) { s.outputGainDb = v; } },
    { ID::listen, "Listen", Kind::choice, 0.0f, 1.0f, 1.0f, 1.0f, "", TextStyle::plain, 0.0f,
      [] (const DuckerSettings& s) { return (float) (int) s.listen; },
      [] (DuckerSettings& s, float v) { s.listen = listenOf (v); } },
} };

// Adding a mode stops the build until this count, and the three names in sidechainModeChoices, are
// brought into line.
static_assert (numSidechainModes == 3, "sidechainModeChoices names each mode");

const juce::StringArray& choices (const Parameter& parameter)
{
    // A function-local static lets numbers and toggles get a reference to an empty array.
    static const juce::StringArray none;
    if (parameter.kind != Kind::choice)
        return none;
    // Only two choice parameters exist, so every choice other than listen is the sidechain mode.
    return parameter.id == ID::listen ? listenChoices : sidechainModeChoices;
}

const Parameter* find (const juce::String& id)
{
    // Linear search over the twelve entries by ID string. It returns an address inside table.
    for (const auto& parameter : table)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

bool Parameter::matches (float live, float target) const
{
    switch (kind)
    {
        // Toggles match when both values lie on the same side of 0.5.
        case Kind::toggle: return (live >= 0.5f) == (target >= 0.5f);
        // A NaN live value fails isfinite and never matches. Otherwise both values round to the
        // nearest index, so a live 1.4 matches a target of 1.
        case Kind::choice: return std::isfinite (live) && (int) (live + 0.5f) == (int) (target + 0.5f);
        case Kind::number:
        // Release has a tolerance of 0.5, so a live 300.4 matches 300 while 300.6 does not. A NaN
        // makes the difference NaN, the comparison false, and the result no match.
        default: return std::abs (live - target) <= presetTolerance;
    }
}

juce::String valueText (const Parameter& parameter, float value)
{
    const auto suffix = juce::String (" ") + parameter.unit;
    switch (parameter.text)
    {
        case TextStyle::oneDecimal: return oneDecimal (value) + suffix;
        case TextStyle::wholeNumber: return roundedInteger (value) + suffix;
        case TextStyle::frequency:
            // The kHz test uses the unrounded value. 1234 shows as "1.2 kHz", and 999.6 shows as
            // "1000 Hz".
            return value >= 1000.0f ? oneDecimal (value / 1000.0f) + " kHz" : roundedInteger (value) + " Hz";
        // Only values above zero get "+": 3 gives "+3.0 dB", and 0.04 gives "+0.0 dB".
        case TextStyle::signedOneDecimal: return (value > 0.0f ? "+" : "") + oneDecimal (value) + suffix;
        case TextStyle::plain:
        // Toggles and choices fall back to the bare float, with no unit.
        default: return juce::String (value);
    }
}
}
