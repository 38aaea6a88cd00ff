/*
 * Opens an input for the renderer as a seekable juce::InputStream, together with a flag that
 * reports a file shrinking while it is read. The path is checked with stat first, so folders and
 * devices are refused without being opened. It is then opened, retrying on EINTR until `stop` is
 * set, and checked again through the descriptor. A regular file is read in place with pread behind
 * a large BufferedInputStream; anything else that gets that far is drained into memory, at most
 * maxPipeBytes, so readers can still seek.
 */
#include "InputFile.h"
#include "FilePaths.h"
#include "ToolError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

    // OwnedBytes comes first because bases are built in declaration order, so the vector holds the
    // bytes before MemoryInputStream is pointed at them; false makes it keep that pointer rather
    // than copy the bytes.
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
        // Only EINTR repeats the loop; checking `stop` first lets a signal that broke a blocked
        // FIFO open end the run instead of opening again.
        for (;;)
        {
            if (stop.load())
                interrupted();

            const int fd = ::open (nativePath (file).c_str(), O_RDONLY | O_CLOEXEC);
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

            // Checked before appending: exactly maxPipeBytes is accepted and one byte more is
            // refused. The message shows 1 << 30 shifted down by 20 as 1024 MiB.
            if (data.size() + (size_t) got > maxPipeBytes)
                failFile ("cannot read " + what + ": a pipe is read into memory, and this one holds more than "
                          + juce::String ((juce::int64) (maxPipeBytes >> 20)) + " MiB; give the file itself instead");

            data.insert (data.end(), chunk.begin(), chunk.begin() + got);
        }
    }

    /** Reads an opened file by its descriptor, so the file read is the one whose type was checked. */
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        DescriptorInputStream (int descriptor, juce::int64 length, std::shared_ptr<bool> shrankFlag)
            : fd (descriptor), totalLength (length), shrank (std::move (shrankFlag)) {}
        ~DescriptorInputStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return totalLength; }
        bool isExhausted() override { return position >= totalLength; }
        juce::int64 getPosition() override { return position; }

        // Only the stored offset moves, since each read hands its own offset to pread; a negative
        // target becomes 0.
        bool setPosition (juce::int64 newPosition) override
        {
            position = std::max<juce::int64> (0, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            int done = 0;
            while (done < maxBytes)
            {
                const auto got = ::pread (fd, static_cast<char*> (destination) + done, (size_t) (maxBytes - done),
                                          (off_t) position);
                if (got < 0 && errno == EINTR)
                    continue;
                // Example: a file of 1000 bytes at open, cut to 600, returns 0 at offset 600 and
                // sets the flag; returning 0 at offset 1000 is a plain end and leaves it false.
                if (got <= 0)
                {
                    // The end, or an error: the readers take a short read as the data ending.
                    if (position < totalLength)
                        *shrank = true;
                    break;
                }
                done += (int) got;
                position += got;
            }
            return done;
        }

    private:
        int fd;
        juce::int64 totalLength, position = 0;
        std::shared_ptr<bool> shrank;
    };

    // Closes the descriptor on leaving scope unless release() has handed it on, so a failing fstat
    // after the open does not leak it.
    struct Descriptor
    {
        int fd;
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int release() noexcept { return std::exchange (fd, -1); }
    };
}

OpenedInput openInputStream (const juce::File& file, const juce::String& what, const std::atomic<bool>& stop)
{
    struct stat info {};
    if (::stat (nativePath (file).c_str(), &info) != 0)
        failFile ("cannot read " + what + ": " + (errno == ENOENT ? juce::String ("no such file") : errnoText()));

    // Devices are never opened: reading one could block, never end, or have side effects.
    if (! S_ISREG (info.st_mode) && ! S_ISFIFO (info.st_mode))
        failFile ("cannot read " + what + ": it is " + describeFileKind (info.st_mode) + ", not an audio file");

    Descriptor input { openForReading (file, what, stop) };

    // Checked again because the path may now name a different file than the one stat saw; from
    // here on only this descriptor is used.
    if (::fstat (input.fd, &info) != 0)
        failFile ("cannot read " + what + ": " + errnoText());

    if (S_ISREG (info.st_mode))
    {
        // The readers ask for one block at a time; a large buffer keeps that from being a read per block.
        auto shrank = std::make_shared<bool> (false);
        // release() gives the descriptor to the stream, which closes it; the BufferedInputStream
        // owns the stream through its last argument.
        auto stream = std::make_unique<DescriptorInputStream> (input.release(), (juce::int64) info.st_size, shrank);
        return { std::make_unique<juce::BufferedInputStream> (stream.release(), streamBufferSize, true), shrank };
    }

    // A descriptor that is not a regular file is drained whole, and its shrank flag is a fresh one
    // that nothing sets.
    return { std::make_unique<OwningMemoryInputStream> (readWhole (input.fd, what, stop)), std::make_shared<bool> (false) };
}
}
