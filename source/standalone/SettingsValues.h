#pragma once

// The values of the standalone app's settings file that JUCE parses, held to what a real device and window
// can mean. JUCE trusts them: a channel mask is parsed in time that grows with the square of its length
// (a few megabytes of it stall the start for minutes), and numbers are taken as they come.

#include <juce_data_structures/juce_data_structures.h>

namespace QSP::SettingsValues
{
/** One digit per channel of the device, in the text JUCE writes for a channel mask. */
inline constexpr int maxChannelMaskDigits = 512;

/** A device or type name, a MIDI identifier, a file path. */
inline constexpr int maxTextLength = 4096;

inline constexpr int maxBufferSize = 1 << 16;
inline constexpr double maxSampleRate = 1.0e6;
inline constexpr int maxMidiInputs = 256;
/** Window positions, in pixels, either side of the desktop's origin. */
inline constexpr int maxWindowCoordinate = 1 << 20;

/** Whether every value that JUCE's standalone window and device manager parse is within these bounds.
    `properties` is the settings file's document ("PROPERTIES" with its "VALUE" children) as a value tree;
    an audio setup stored as text is read with the bounded XML reader. Values JUCE only stores are not
    looked at. */
bool areWithinBounds (const juce::ValueTree& properties);
}
