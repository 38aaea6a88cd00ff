#include "InputFile.h"
#include "FilePaths.h"
#include "ToolError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    constexpr int streamBufferSize = 1 << 18;
    constexpr size_t pipeChunkSize = 1 << 16;

    /** A memory stream that owns its bytes. */
    struct OwnedBytes
    {
        std::vector<char> bytes;
    };

    class OwningMemoryInputStream : private OwnedBytes, public juce::MemoryInputStream
    {
    public:
        explicit OwningMemoryInputStream (std::vector<char>&& content)
            : OwnedBytes { std::move (content) }, juce::MemoryInputStream (bytes.data(), bytes.size(), false)
        {
        }
    };

    [[noreturn]] void interrupted()
    {
        throw ToolError (ExitCode::interrupted, "interrupted; nothing was written");
    }

    juce::String errnoText() { return juce::String (std::strerror (errno)); }

    /** A signal interrupts the blocking calls (the handlers are installed without SA_RESTART). */
    int openForReading (const juce::File& file, const juce::String& what, const std::atomic<bool>& stop)
    {
        for (;;)
        {
            if (stop.load())
                interrupted();

            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno != EINTR)
                failFile ("cannot read " + what + ": " + errnoText());
        }
    }

    std::vector<char> readWhole (int fd, const juce::String& what, const std::atomic<bool>& stop)
    {
        std::vector<char> data;
        std::vector<char> chunk (pipeChunkSize);

        for (;;)
        {
            if (stop.load())
                interrupted();

            const auto got = ::read (fd, chunk.data(), chunk.size());

            if (got == 0)
                return data;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                failFile ("cannot read " + what + ": " + errnoText());
            }

            if (data.size() + (size_t) got > maxPipeBytes)
                failFile ("cannot read " + what + ": a pipe is read into memory, and this one holds more than "
                          + juce::String ((juce::int64) (maxPipeBytes >> 20)) + " MiB; give the file itself instead");

            data.insert (data.end(), chunk.begin(), chunk.begin() + got);
        }
    }

    struct Descriptor
    {
        int fd;
        ~Descriptor() { ::close (fd); }
    };
}

std::unique_ptr<juce::InputStream> openInputStream (const juce::File& file, const juce::String& what,
                                                    const std::atomic<bool>& stop)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        failFile ("cannot read " + what + ": " + (errno == ENOENT ? juce::String ("no such file") : errnoText()));

    // Devices are never opened: reading one could block, never end, or have side effects.
    if (! S_ISREG (info.st_mode) && ! S_ISFIFO (info.st_mode))
        failFile ("cannot read " + what + ": it is " + describeFileKind (info.st_mode) + ", not an audio file");

    const Descriptor input { openForReading (file, what, stop) };

    if (::fstat (input.fd, &info) != 0)
        failFile ("cannot read " + what + ": " + errnoText());

    if (S_ISREG (info.st_mode))
    {
        // The readers ask for one block at a time; a large buffer keeps that from being a read per block.
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->failedToOpen())
            failFile ("cannot read " + what + ": " + stream->getStatus().getErrorMessage());
        return std::make_unique<juce::BufferedInputStream> (stream.release(), streamBufferSize, true);
    }

    return std::make_unique<OwningMemoryInputStream> (readWhole (input.fd, what, stop));
}
}
