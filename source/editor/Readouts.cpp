/*
 * Turns meter and engine values into the editor's text and timing. A linear RMS becomes a dB
 * string. The sidechain and ducker state becomes a status line. An exact comparison of status
 * inputs lets callers tell whether that line changed. The peak hold is advanced one tick at a time
 * through state the caller owns.
 */
#include "editor/Readouts.h"
#include "parameters/ValueText.h"

#include <cmath>

namespace QSP::Readouts
{
namespace
{
    constexpr float levelFloorDb = -120.0f;
    constexpr float sideFloorDb = -100.0f;
    // 1e-6 is -120 dB, so a side RMS at or below it reads "-inf".
    constexpr float sideSilence = 0.000001f;
    constexpr float fallPerTickDb = 2.0f / 3.0f;
}

juce::String levelText (float rms)
{
    if (rms <= 0.0f)
        return "-inf dB";

    // NaN compares false above, and lands on the floor here.
    const auto db = rms > 0.0f ? juce::jmax (20.0f * std::log10 (rms), levelFloorDb) : levelFloorDb;
    // Example: rms 0.1 gives 20 × log10(0.1) = -20, shown with one decimal.
    return oneDecimal (db) + " dBFS RMS";
}

juce::String statusText (const StatusInputs& in)
{
    // The first unmet condition decides the message, so auto-sensitivity hides the frame count and
    // latency.
    if (! in.sidechainConnected)
        return "Activate sidechain in your DAW and route a second track to it.";

    if (in.sidechainFrameCount == 0)
        return "Sidechain bus active, waiting for first FFT frame...";

    if (in.autoSensitivityOn)
        return "Auto-Sensitivity tracking. Effective threshold: " + oneDecimal (in.effectiveThresholdDb) + " dBFS";

    juce::String side;
    if (in.sideModeSelected)
    {
        // Levels between the silence limit and the floor show as -100.0; 0.000005 (about -106 dB)
        // reads -100.0.
        const auto level = in.sidechainSideRms > sideSilence
                               ? oneDecimal (juce::jmax (20.0f * std::log10 (in.sidechainSideRms), sideFloorDb))
                               : juce::String ("-inf");
        side = "    SC L-R: " + level + " dB";
    }

    return "Spectral ducker live. Frames: " + juce::String (in.sidechainFrameCount) + side
           + "    (" + juce::String (in.latencySamples) + " sample latency)";
}

bool sameValue (const StatusInputs& a, const StatusInputs& b) noexcept
{
    return a.sidechainConnected == b.sidechainConnected && a.sidechainFrameCount == b.sidechainFrameCount
           && a.autoSensitivityOn == b.autoSensitivityOn && sameValue (a.effectiveThresholdDb, b.effectiveThresholdDb)
           && a.sideModeSelected == b.sideModeSelected && sameValue (a.sidechainSideRms, b.sidechainSideRms)
           && a.latencySamples == b.latencySamples;
}

float advanceHold (float& holdDb, int& holdCounter, float currentMaxDb) noexcept
{
    // Because of the >=, a peak equal to the held one restarts the full hold time.
    if (currentMaxDb >= holdDb)
    {
        holdDb = currentMaxDb;
        holdCounter = holdTicks;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
    }
    else
    {
        // Example: held -6 dB, current -20 dB, counter 0: each tick drops 2/3 dB, reaching -20
        // after 21 ticks and never going below the current maximum.
        holdDb = juce::jmax (holdDb - fallPerTickDb, currentMaxDb);
    }

    return holdDb;
}
}
