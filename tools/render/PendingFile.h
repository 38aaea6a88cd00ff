#pragma once

#include <juce_core/juce_core.h>

namespace QSP::Render
{
/** A file being written under a short hidden temporary name in its target's folder. Nothing appears
    at the target until commit(); destroying it uncommitted (a failure, an interrupt) removes the
    temporary file. The temporary name does not grow with the target's, so a target name near the
    file system's 255-byte limit still works. */
class PendingFile
{
public:
    /** Creates the empty temporary file; throws ToolError when it cannot. */
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& getTemporaryFile() const noexcept { return temporary; }
    const juce::File& getTarget() const noexcept { return target; }

    /** Renames the finished file over the target; throws ToolError when it cannot, or when the target
        has meanwhile become something other than a regular file. */
    void commit();

private:
    juce::File target, temporary;
    bool committed = false;
};

/** Throws ToolError unless `file` may be replaced by a renamed regular file: a regular file or a new name. */
void checkReplaceable (const juce::File& file, const juce::String& what);
}
