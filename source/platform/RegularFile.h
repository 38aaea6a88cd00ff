#pragma once

#include <juce_core/juce_core.h>


#include <optional>

/** Reading a file from outside without trusting what it is: a link may lead to a device that never ends, a
    FIFO blocks whoever opens it until someone writes. Only regular files up to a size are read. */
namespace QSP::RegularFile
{
/** True when the file (after following links) is a regular file of at most `maxBytes`. Never opens it. */
bool isWithin (const juce::File& file, size_t maxBytes);

/** The whole content of the file if it is a regular file of at most `maxBytes` when opened; empty for
    anything else, and for a file that grows while it is read. The open does not block on a FIFO, and the
    read is bounded by the size checked on the open file, whatever the file turned into since it was listed. */
std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);
}
