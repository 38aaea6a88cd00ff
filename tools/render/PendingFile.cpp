#include "PendingFile.h"
#include "FilePaths.h"
#include "ToolError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QSP::Render
{
namespace
{
    constexpr int maxNameAttempts = 100;
    constexpr size_t streamBufferSize = 1 << 18;

    juce::String errorText (int error) { return juce::String (std::strerror (error)); }

    /** ".quellspan-" and eight hex digits: 28 bytes whatever the target's name. */
    juce::File temporaryBeside (const juce::File& target, juce::Random& random)
    {
        return target.getSiblingFile (".quellspan-" + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8)
                                      + ".part");
    }

    /** The file systems that cannot make an unnamed file say so with one of these. */
    bool unnamedFilesUnsupported (int error) noexcept
    {
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
    }
}

//==============================================================================
/** Buffers writes into the pending file; seeks (the WAV header at the end) write the buffer out first. */
class PendingFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (PendingFile& f) : file (f) { buffer.reserve (streamBufferSize); }
    ~Stream() override { flush(); }

    void flush() override
    {
        if (! buffer.empty())
            file.writeAll (buffer.data(), buffer.size());
        buffer.clear();
    }

    bool setPosition (juce::int64 newPosition) override
    {
        flush();
        if (! file.seekTo (newPosition))
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t size) override
    {
        if (file.firstError != 0)
            return false;

        if (buffer.size() + size > streamBufferSize)
        {
            flush();
            if (size > streamBufferSize)
            {
                position += (juce::int64) size;
                return file.writeAll (data, size);
            }
        }

        buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
        position += (juce::int64) size;
        return file.firstError == 0;
    }

private:
    PendingFile& file;
    std::vector<char> buffer;
    juce::int64 position = 0;
};

//==============================================================================
void checkReplaceable (const juce::File& file, const juce::String& what)
{
    struct stat info {};
    if (::lstat (nativePath (file).c_str(), &info) != 0)
        return; // a new name

    if (! S_ISREG (info.st_mode))
        failFile ("cannot write " + (what.isEmpty() ? juce::String() : what + " ") + file.getFullPathName() + ": it is " + describeFileKind (info.st_mode)
                  + "; only a regular file or a new name can be written");
}

PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile)
{
    // Unnamed: nothing is left behind even when the process is killed.
    fd = ::open (nativePath (target.getParentDirectory()).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0)
        return;
    if (! unnamedFilesUnsupported (errno))
        fail (errno);

    juce::Random random;
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto candidate = temporaryBeside (target, random);
        fd = ::open (nativePath (candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd >= 0)
        {
            namedTemporary = candidate;
            return;
        }

        if (errno != EEXIST)
            fail (errno);
    }

    failFile ("cannot write " + target.getFullPathName() + ": no free temporary name in its folder");
}

PendingFile::~PendingFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed && namedTemporary != juce::File())
        ::unlink (nativePath (namedTemporary).c_str());
}

std::unique_ptr<juce::OutputStream> PendingFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

bool PendingFile::writeAll (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0 && firstError == 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            firstError = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        size -= (size_t) written;
    }
    return firstError == 0;
}

bool PendingFile::seekTo (juce::int64 position) noexcept
{
    if (firstError == 0 && ::lseek (fd, (off_t) position, SEEK_SET) < 0)
        firstError = errno;
    return firstError == 0;
}

void PendingFile::fail (int error) const
{
    failFile ("cannot write " + target.getFullPathName() + ": " + errorText (error));
}

void PendingFile::throwIfFailed() const
{
    if (firstError != 0)
        fail (firstError);
}

void PendingFile::keepPermissionsOfTarget() noexcept
{
    struct stat existing {};
    if (::stat (nativePath (target).c_str(), &existing) != 0 || ! S_ISREG (existing.st_mode))
        return; // a new file keeps the mode the umask gave it

    ::fchmod (fd, existing.st_mode & 07777);

    // Only a privileged process may give a file away; anyone may keep the group if they belong to it.
    if (::fchown (fd, existing.st_uid, existing.st_gid) != 0)
        if (::fchown (fd, (uid_t) -1, existing.st_gid) == 0)
            ::fchmod (fd, existing.st_mode & 07777); // a change of group clears set-id bits
}

void PendingFile::finish()
{
    throwIfFailed();
    keepPermissionsOfTarget();

    if (::fsync (fd) != 0)
        fail (errno);
}

juce::File PendingFile::publishUnderTemporaryName()
{
    if (namedTemporary != juce::File())
        return namedTemporary;

    // An unnamed file gets a name through its descriptor; /proc is the way for the unprivileged.
    const auto self = "/proc/self/fd/" + std::to_string (fd);
    juce::Random random;

    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto candidate = temporaryBeside (target, random);
        const auto path = nativePath (candidate);

        if (::linkat (AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
            || ::linkat (fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return candidate;

        if (errno != EEXIST)
            fail (errno);
    }

    failFile ("cannot write " + target.getFullPathName() + ": no free temporary name in its folder");
}

void PendingFile::commit()
{
    // Checked again here: what was a new name or a regular file at the start may not be one now.
    checkReplaceable (target, "");

    namedTemporary = publishUnderTemporaryName();

    const auto closed = ::close (fd);
    const auto closeError = errno;
    fd = -1;
    if (closed != 0 && closeError != EINTR)
        fail (closeError);

    if (::rename (nativePath (namedTemporary).c_str(), nativePath (target).c_str()) != 0)
        fail (errno);

    committed = true;
}
}
