#pragma once

// The per-user folder of the product's files (user presets, crash reports), with one policy for all of them.

#include <juce_core/juce_core.h>

namespace QSP
{
/** "Velmora/Quellspan" inside the user's application-data folder; juce::File() when there is no usable
    home folder (HOME empty or relative, or the file-system root), which would otherwise put the folder at
    "/.config" or below the host's working folder. */
juce::File productDataFolder();
} // namespace QSP
