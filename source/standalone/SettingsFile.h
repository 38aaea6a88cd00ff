#pragma once

// The standalone app's settings file ("<product>.settings" in the user's configuration folder) comes from
// outside like any other
// file: a FIFO in its place would block JUCE's reader for ever, a document type could make it read a
// device without end. It is looked at with the capped reader first; JUCE reads only a file that passed.

#include <juce_core/juce_core.h>

namespace QSP::SettingsFile
{
/** Larger than any settings file the app writes (a saved state of a few hundred bytes, the audio setup). */
inline constexpr size_t maxBytes = 16 * 1024 * 1024;

enum class Check
{
    absent,   // nothing there, or a link to a file not there yet: the app starts with its defaults
    readable, // a regular file within the caps, a document JUCE's reader can take
    setAside, // unreadable or hostile: moved to "<name>.bad", the app starts with its defaults
    unusable  // unreadable or hostile, and it could not be moved: the app must not read it
};

/** The "<name>.bad" sibling where a refused settings file is kept. */
juce::File setAsideFile (const juce::File& settings);

/** Reads the file within the caps (a regular file after following links, at most maxBytes, a well-formed
    document "PROPERTIES" without a document type, whose values carry no document type either, since
    JUCE parses some values as XML again, and whose values that JUCE parses are within
    SettingsValues' bounds). A file that fails is renamed to setAsideFile (the link itself,
    for a link), replacing an older one there. */
Check checkBeforeReading (const juce::File& settings);

/** "<product>.settings" in the user's configuration folder ($XDG_CONFIG_HOME or ~/.config); juce::File()
    when there is no usable home folder. */
juce::File defaultFile();

/** Where earlier versions kept it (~/.config) when that is another file; otherwise juce::File(). */
juce::File earlierFile();

/** The file that saving replaces: the settings file itself, or for a link (a dotfile kept in a repository
    or by stow) the file it finally points to, even one that does not exist yet, so the link stays a link
    and its target gets the settings. A loop of links is returned as it is; saving to it fails. */
juce::File writtenThrough (const juce::File& settings);

/** Why settings saved to `file` would be lost, for the user ("the folder ... cannot be written to: ..."),
    or an empty string when they are kept. Creates the file's folder if it is missing. */
juce::String whyNotKept (const juce::File& file);
}
