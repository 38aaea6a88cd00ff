#pragma once

#include "editor/Palette.h"

namespace QSP::Readouts
{
/** "-inf dB" for silence, else the level of a linear RMS as "-20.0 dBFS RMS", floored at -120 dB. */
juce::String levelText (float rms);

/** What the status line says about the sidechain and the ducker. */
struct StatusInputs
{
    bool sidechainConnected = false;
    int sidechainFrameCount = 0;
    bool autoSensitivityOn = false;
    float effectiveThresholdDb = 0.0f;
    bool sideModeSelected = false;
    float sidechainSideRms = 0.0f;
    int latencySamples = 0;
};

juce::String statusText (const StatusInputs& in);

/** Exact equality, for telling whether a readout's inputs changed. */
bool sameValue (const StatusInputs& a, const StatusInputs& b) noexcept;
inline bool sameValue (float a, float b) noexcept { return juce::exactlyEqual (a, b); }
inline bool sameValue (bool a, bool b) noexcept { return a == b; }

/** The gain-reduction readout's peak hold: a new peak shows at once, is held for `holdTicks` ticks, then
    falls by 2/3 dB a tick until it meets the current maximum. Returns the value to show. */
float advanceHold (float& holdDb, int& holdCounter, float currentMaxDb) noexcept;

inline constexpr int holdTicks = 30;
}
