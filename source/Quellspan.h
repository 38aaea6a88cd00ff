#pragma once

// Shared by every unit of the product: spectral constants, parameter IDs and names, the factory
// preset table and the editor palette.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <charconv>
#include <cmath>

namespace QSP
{
inline constexpr const char* productName = "Velmora Quellspan";
inline constexpr const char* versionString = QSP_VERSION_STRING;

// Spectral engine sizes: 1024-point frames every 256 samples, 513 bins.
inline constexpr int fftOrder = 10;
inline constexpr int fftSize = 1 << fftOrder;
inline constexpr int hopSize = 256;
inline constexpr int numBins = fftSize / 2 + 1;
inline constexpr int reportedLatency = 1024;
inline constexpr int maxChannels = 2;
static_assert ((fftSize & (fftSize - 1)) == 0 && (reportedLatency & (reportedLatency - 1)) == 0,
               "the rings wrap with a mask");

// Display analysers: 4096-point frames every 1024 samples, 2049 bins.
inline constexpr int displayFftOrder = 12;
inline constexpr int displayFftSize = 1 << displayFftOrder;
inline constexpr int displayHopSize = 1024;
inline constexpr int displayNumBins = displayFftSize / 2 + 1;

inline constexpr float dbFloor = -100.0f;

/** A number as the product shows it: fixed point, one decimal, ties rounded away from zero (1.25 gives
    "1.3", -37.25 gives "-37.3"). The C++ stream JUCE formats through would round exact ties to even, and
    costs a stream and a locale per number, which the readouts pay on every tick. */
inline juce::String oneDecimal (double value)
{
    char text[320]; // the longest double in fixed point, 1.8e308, has 309 digits
    const auto end = std::to_chars (text, text + sizeof (text), std::round (value * 10.0) / 10.0,
                                    std::chars_format::fixed, 1).ptr;
    return juce::String (text, (size_t) (end - text));
}

namespace Params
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
    }

    namespace Name
    {
        inline const juce::String sensitivity { "Sensitivity" };
        inline const juce::String depth { "Depth" };
        inline const juce::String attackMs { "Attack" };
        inline const juce::String releaseMs { "Release" };
        inline const juce::String autoSensitivity { "Auto Sensitivity" };
        inline const juce::String autoRelease { "Auto Release" };
        inline const juce::String activeRangeLow { "Active Range Low" };
        inline const juce::String activeRangeHigh { "Active Range High" };
        inline const juce::String mix { "Mix" };
        inline const juce::String stereoSidechainMode { "Sidechain Mode" };
        inline const juce::String outputGainDb { "Output Gain" };
    }

    /** The choices of "stereoSidechainMode", by index. */
    inline const juce::StringArray sidechainModeChoices { "Stereo", "Max", "Side" };

    /** The eleven parameters in host order. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}

namespace Presets
{
    struct FactoryPreset
    {
        const char* name;
        int category;
        const char* description;
        float sensitivity;
        float depth;
        float attackMs;
        float releaseMs;
        bool autoSensitivity;
        bool autoRelease;
        float activeRangeLow;
        float activeRangeHigh;
        float outputGainDb;
        float mix;
        int stereoSidechainMode;
    };

    inline constexpr int numFactoryPresets = 14;
    extern const std::array<FactoryPreset, numFactoryPresets> FACTORY_PRESETS;

    /** Menu names of the categories 1 to 5; category 0 has no submenu. */
    inline constexpr std::array<const char*, 6> CATEGORY_NAMES {
        "", "Kick to Bass", "Vocal to Bed", "Drums to Synth", "Bus / Glue", "Creative"
    };
}

namespace Design
{
    inline const juce::Colour bg { 0xFF15171B };
    inline const juce::Colour bgRaised { 0xFF1D2026 };
    inline const juce::Colour bgSunken { 0xFF0E1014 };
    inline const juce::Colour outline { 0xFF2A2E35 };
    inline const juce::Colour outlineStrong { 0xFF3A3F48 };
    inline const juce::Colour textPrimary { 0xFFE0E3E8 };
    inline const juce::Colour textSecondary { 0xFF9AA0A8 };
    inline const juce::Colour textTertiary { 0xFF5A6068 };
    inline const juce::Colour accent { 0xFF4AC0E8 };
    inline const juce::Colour accentSubdued { 0xFF2E7A93 };
    inline const juce::Colour accentHover { 0xFF6DD0F0 };
    inline const juce::Colour sidechain { 0xFFE8A04A };
    inline const juce::Colour output { 0xFF4AC0E8 };
    inline const juce::Colour reduction { 0xFFC8453D };

    /** Caption font: default sans-serif, height 11, bold. */
    juce::Font labelFont();
}
}
