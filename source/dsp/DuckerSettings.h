#pragma once

// What the spectral ducker is set to, in the units its controls show. Plain values: the engine never
// sees a parameter container. The member initialisers are the product's defaults.

namespace QSP
{
/** How a stereo sidechain becomes the one detector signal. */
enum class SidechainMode
{
    stereo, // the mid, (L + R) / 2
    max,    // the louder side, max (|L|, |R|)
    side    // the side, (L - R) / 2
};

inline constexpr int numSidechainModes = 3;

/** What the output plays: the ducked signal, or what the ducking takes away from the dry signal (to set
    the ducker up by ear). The two sum to the dry signal. */
enum class Listen
{
    output,
    removed
};

struct DuckerSettings
{
    float sensitivityDb = -50.0f;
    float depthDb = 24.0f;
    float attackMs = 5.0f;
    float releaseMs = 100.0f;
    bool autoSensitivity = false;
    bool autoRelease = false;
    float activeRangeLowHz = 20.0f;
    float activeRangeHighHz = 20000.0f;
    float mixPercent = 100.0f;
    SidechainMode sidechainMode = SidechainMode::stereo;
    float outputGainDb = 0.0f;
    Listen listen = Listen::output;
};
}
