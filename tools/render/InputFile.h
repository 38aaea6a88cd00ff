#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace QSP::Render
{
/** The most read from a pipe or FIFO, which is read whole into memory first because the readers
    need to seek: about an hour of 48 kHz 24-bit stereo. A longer recording can be given as a file. */
inline constexpr size_t maxPipeBytes = size_t { 1 } << 30;

/** Opens an input for reading: a regular file as a stream, a pipe or FIFO read whole into memory
    (blocking until a writer comes, interrupted when `stop` becomes true). Throws ToolError naming
    `what` (e.g. "main file x.wav") for anything else: a missing file, a folder, a device. */
struct OpenedInput
{
    std::unique_ptr<juce::InputStream> stream;

    /** Set once a read found the file ending before the length it had when it was opened: it shrank
        while it was read. A reader that pads such a read with silence is told by this. */
    std::shared_ptr<const bool> shrank;
};

OpenedInput openInputStream (const juce::File& file, const juce::String& what, const std::atomic<bool>& stop);
}
