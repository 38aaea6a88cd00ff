/*
 * Colour constants held as C++17 inline variables, so every translation unit shares one object of
 * each; labelFont is defined in LookAndFeel.cpp.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's colours and caption font.
namespace QSP::Design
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
// Same value as accent, kept under its own name.
inline const juce::Colour output { 0xFF4AC0E8 };
// Also the lit colour of the REMOVED listen button.
inline const juce::Colour reduction { 0xFFC8453D };

/** Caption font: default sans-serif, height 11, bold. */
juce::Font labelFont();
}
