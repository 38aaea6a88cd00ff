#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace QSP::Render
{
/** A file being written that appears at its target only when it is complete. It is written as an
    unnamed file in the target's folder (O_TMPFILE), which vanishes with the process however it ends;
    where the file system cannot do that, under a short hidden name that is removed on every failure.
    Every write, the sync and the close are checked: a full disk is a failure, never a cut-off file. */
class PendingFile
{
public:
    /** Creates the empty file; throws ToolError when it cannot. */
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& getTarget() const noexcept { return target; }

    /** A seekable stream into the file. Its write() returns false once anything failed; the reason is
        kept for finish(). Destroy it before finish(). */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Throws ToolError naming the target and the reason when any write failed. */
    void throwIfFailed() const;

    /** Checks every write, gives the file the permissions (and, where allowed, the owner) of the file
        it replaces, and syncs it to disk; throws ToolError when anything failed. */
    void finish();

    /** Moves the finished file over the target; throws ToolError when it cannot, or when the target
        has meanwhile become something other than a regular file. */
    void commit();

private:
    class Stream;

    bool writeAll (const void* data, size_t size) noexcept;
    bool seekTo (juce::int64 position) noexcept;
    [[noreturn]] void fail (int error) const;
    void keepPermissionsOfTarget() noexcept;
    juce::File publishUnderTemporaryName();

    juce::File target;
    int fd = -1;
    juce::File namedTemporary; // only where the file system cannot make an unnamed file
    int firstError = 0;        // errno of the first failed write or seek
    bool committed = false;
};

/** Throws ToolError unless `file` may be replaced by a renamed regular file: a regular file or a new name. */
void checkReplaceable (const juce::File& file, const juce::String& what);
}
