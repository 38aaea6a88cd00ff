#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace QSP::Render
{
/** File names are bytes, not text. A name's bytes that are not UTF-8 are held in a juce::String as the
    code points U+DC80 to U+DCFF (which UTF-8 text never holds), so that they are opened and written
    exactly as given. */
juce::String fromNative (const char* bytes);
std::string nativePath (const juce::String& path);
inline std::string nativePath (const juce::File& file) { return nativePath (file.getFullPathName()); }

/** Text for messages: the bytes that are not UTF-8 shown as "\xE9". */
juce::String displayText (const juce::String& text);

/** A command-line path as the file system resolves it: relative to the working folder, with the
    folder's links and ".." resolved by the kernel (so "link/../x" is beside the link's target, not
    beside the link). When the folder does not exist the path is kept as given; opening it then
    reports the problem. */
juce::File resolvePath (const juce::String& text);

/** resolvePath, then a final link is followed, even to a name that does not exist yet: the file
    written lands where the link points and replaces its target, not the link. */
juce::File resolveOutputPath (const juce::String& text);

/** "a folder", "a FIFO", "a device", ... for a stat mode that is not a regular file. */
juce::String describeFileKind (mode_t mode);
}
