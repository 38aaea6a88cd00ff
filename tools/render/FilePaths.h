#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace QSP::Render
{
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
