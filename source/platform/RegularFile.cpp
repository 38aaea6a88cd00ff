#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QSP::RegularFile
{
namespace
{
    bool isRegularWithin (const struct stat& info, size_t maxBytes) noexcept
    {
        return S_ISREG (info.st_mode) && info.st_size >= 0 && (juce::uint64) info.st_size <= (juce::uint64) maxBytes;
    }

    /** Closes the descriptor when the read is over, however it ends. */
    struct Descriptor
    {
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        const int fd;
    };

    /** Reads up to `count` bytes; fewer only at the end of the file. -1 on an error. */
    ssize_t readUpTo (int fd, char* destination, size_t count) noexcept
    {
        size_t done = 0;
        while (done < count)
        {
            const auto n = ::read (fd, destination + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += (size_t) n;
        }
        return (ssize_t) done;
    }
}

bool isWithin (const juce::File& file, size_t maxBytes)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && isRegularWithin (info, maxBytes);
}

std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes)
{
    // Opening a device may have effects of its own, so its type is looked at first. Between that look and the
    // open, a FIFO may take the file's place: the open does not block, and the type is checked again on
    // what was opened.
    if (! isWithin (file, maxBytes))
        return std::nullopt;

    const Descriptor descriptor (
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (descriptor.fd < 0 || ::fstat (descriptor.fd, &info) != 0 || ! isRegularWithin (info, maxBytes))
        return std::nullopt;

    // One byte more than the file had when it was opened tells a file that is still being written to.
    const auto expected = (size_t) info.st_size;
    juce::MemoryBlock content (expected + 1);
    const auto length = readUpTo (descriptor.fd, static_cast<char*> (content.getData()), content.getSize());
    if (length < 0 || (size_t) length > expected)
        return std::nullopt;

    content.setSize ((size_t) length);
    return content;
}
}
