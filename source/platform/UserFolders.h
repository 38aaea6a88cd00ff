#pragma once

// The per-user folders of the product's files (user presets, crash reports, the standalone app's settings),
// with one policy for all of them.

#include <juce_core/juce_core.h>

namespace QSP
{
/** The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (a relative one is
    ignored, as the XDG base directory rules say), otherwise ".config" in the home folder. juce::File()
    when there is no usable home folder (HOME empty or relative, or the file-system root), which would
    otherwise put the folder at "/.config" or below the host's working folder. */
juce::File userConfigFolder();

/** Where earlier versions kept the product's files whatever XDG_CONFIG_HOME said: ".config" in the home
    folder. Files found there are still read; nothing new is written there. juce::File() when it is
    userConfigFolder() itself or there is no usable home folder. */
juce::File earlierUserConfigFolder();

/** "Velmora/Quellspan" in the configuration folder: juce::File() when the folder is. */
juce::File productDataFolder (const juce::File& configFolder);

/** "Velmora/Quellspan" in userConfigFolder(). */
juce::File productDataFolder();
} // namespace QSP
