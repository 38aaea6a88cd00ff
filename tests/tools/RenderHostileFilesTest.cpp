// quellspan-render against files and targets from anywhere: odd and damaged audio files, pipes and
// FIFOs, links and special files as targets. Every case checks what comes back and that nothing is
// left behind and no input changed. Devices are never touched: FIFOs stand in for special files.
#include "RenderToolHarness.h"

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <thread>
#include <unistd.h>

namespace
{
using namespace qsp::test::render;

//==============================================================================
// WAV files written field by field, so a test can write any header.

void put16 (juce::MemoryOutputStream& out, int v) { out.writeShort ((short) v); }
// The cast keeps the bit pattern, so a value such as 0xfffffff0 reaches the file unchanged.
void put32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }
// Exactly four bytes, with no terminator.
void putTag (juce::MemoryOutputStream& out, const char* tag) { out.write (tag, 4); }

// A WAV header whose fields can each be set on their own, including ones that disagree. The
// defaults describe 16-bit stereo PCM at 48000 Hz.
struct WavLayout
{
    int tag = 1, channels = 2, bits = 16;
    juce::uint32 rate = 48000;
    int blockAlign = -1;          // -1: channels x container bytes
    int validBits = 0;            // non-zero: WAVE_FORMAT_EXTENSIBLE with this many valid bits
    // The sample bytes, written exactly as given.
    juce::MemoryBlock data;
    std::optional<juce::uint32> dataSize; // what the data chunk claims, when not its real size
    // Raw bytes written between the fmt and data chunks, without any size or padding added.
    juce::MemoryBlock chunksBeforeData;
    // False leaves the data chunk out entirely.
    bool withData = true;
};

// Builds the fmt chunk, then the WAVE body, then the RIFF wrapper, each sized from what was really
// written. With the defaults the container is 2 bytes, the block align is 4 and the byte rate is
// 192000.
juce::MemoryBlock wavBytes (const WavLayout& s)
{
    juce::MemoryOutputStream fmt;
    // Rounds up to whole bytes: 12 bits give 2 bytes and 20 bits give 3.
    const int container = (s.bits + 7) / 8;
    // With validBits set, the tag field says extensible and the real tag moves into the
    // extension's sub-format.
    put16 (fmt, s.validBits > 0 ? 0xfffe : s.tag);
    put16 (fmt, s.channels);
    put32 (fmt, s.rate);
    const int blockAlign = s.blockAlign >= 0 ? s.blockAlign : s.channels * container;
    // Computed in 32-bit unsigned arithmetic, so a huge rate wraps rather than growing.
    put32 (fmt, s.rate * (juce::uint32) blockAlign);
    put16 (fmt, blockAlign);
    put16 (fmt, s.bits);

    // The extension holds the valid bits, a mask of 3, and a sub-format made of the tag followed
    // by the fixed 14-byte tail.
    if (s.validBits > 0)
    {
        static const unsigned char guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // 22 is the length of what follows: 2 bytes of valid bits, 4 of mask and 16 of sub-format.
        put16 (fmt, 22);
        put16 (fmt, s.validBits);
        put32 (fmt, 3);
        put16 (fmt, s.tag);
        fmt.write (guidTail, sizeof (guidTail));
    }

    juce::MemoryOutputStream body;
    putTag (body, "WAVE");
    putTag (body, "fmt ");
    // This gives 16 bytes for a plain layout and 40 for an extensible one (16 + 2 + 22).
    put32 (body, (juce::uint32) fmt.getDataSize());
    body.write (fmt.getData(), fmt.getDataSize());
    body.write (s.chunksBeforeData.getData(), s.chunksBeforeData.getSize());

    if (s.withData)
    {
        putTag (body, "data");
        // The data chunk claims dataSize when it is set, so the header can promise more than the
        // file holds.
        put32 (body, s.dataSize.value_or ((juce::uint32) s.data.getSize()));
        body.write (s.data.getData(), s.data.getSize());
    }

    juce::MemoryOutputStream file;
    putTag (file, "RIFF");
    // The RIFF size always matches the body, so only the chunks inside can be made to lie.
    put32 (file, (juce::uint32) body.getDataSize());
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

// A chunk header claiming claimedSize bytes, followed by realSize zero bytes. For example, a JUNK
// chunk that claims 4294967295 bytes but holds 28.
juce::MemoryBlock chunk (const char* tag, juce::uint32 claimedSize, size_t realSize)
{
    juce::MemoryOutputStream out;
    putTag (out, tag);
    put32 (out, claimedSize);
    out.writeRepeatedByte (0, realSize);
    return out.getMemoryBlock();
}

/** A signal in the integer PCM a WAV file holds: `validBits` left-justified in `container` bytes
    (8-bit unsigned), or 32-bit float. Also gives back what a reader should decode from it. */
struct Encoded
{
    // Interleaved sample bytes, ready for a data chunk.
    juce::MemoryBlock bytes;
    // The value per channel and sample that an exact reader would return.
    Channels decoded;
};

// Writes frame by frame, channel after channel. x must have at least one channel, and every
// channel must be as long as the first.
Encoded encode (const Channels& x, int container, int validBits, bool isFloat)
{
    Encoded e { {}, Channels (x.size(), std::vector<float> (x.front().size())) };
    juce::MemoryOutputStream out;
    // The full scale for the valid bits: 16 bits give 32768 and 12 bits give 2048.
    const double scale = std::ldexp (1.0, validBits - 1);

    for (size_t i = 0; i < x.front().size(); ++i)
    {
        for (size_t c = 0; c < x.size(); ++c)
        {
            if (isFloat)
            {
                out.writeFloat (x[c][i]);
                e.decoded[c][i] = x[c][i];
                continue;
            }

            // Rounded and clamped to the signed range. With 16 bits, 0.9 gives 29491.2, which
            // becomes 29491, and 1.0 becomes 32767.
            const auto q = (juce::int64) std::clamp (std::round (x[c][i] * scale), -scale, scale - 1.0);
            // Left-justifies by multiplying by 2 to the power of the unused bits. For 12 bits in 2
            // bytes that factor is 16. A negative q keeps its two's complement bits in the
            // unsigned word.
            const auto word = (juce::uint32) (q * (juce::int64) std::ldexp (1.0, 8 * container - validBits));
            // Writes least significant byte first, as WAV stores samples.
            for (int b = 0; b < container; ++b)
            {
                auto byte = (unsigned char) (word >> (8 * b));
                if (container == 1)
                    byte ^= 0x80; // 8-bit WAV is unsigned
                out.writeByte ((char) byte);
            }
            // For example, 29491 / 32768 at 16 bits, whatever the container.
            e.decoded[c][i] = (float) ((double) q / scale);
        }
    }

    e.bytes = out.getMemoryBlock();
    return e;
}

// Lets a JUCE format write the first two channels of x as 16-bit stereo at the fixture's rate. The
// writer is destroyed at the end of the inner block, so the file is finished before the bytes are
// returned.
juce::MemoryBlock encodedBy (juce::AudioFormat&& format, const Channels& x)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, 2, 16, {}, 0));
        std::vector<const float*> pointers { x[0].data(), x[1].data() };
        writer->writeFromFloatArrays (pointers.data(), 2, (int) x.front().size());
    }
    return bytes;
}

/** An AIFF-C file of one second of stereo silence in the given encoding (compression type). */
juce::MemoryBlock aifcBytes (const char* compressionType, int bits)
{
    // 4800 frames per channel, which the COMM chunk and the SSND size both use.
    const auto frames = 4800;
    juce::MemoryOutputStream comm, body;
    // AIFF fields are big-endian; the channel count is 2.
    comm.writeShortBigEndian (2);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian ((short) bits);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    comm.write (rate48k, sizeof (rate48k));
    comm.write (compressionType, 4);
    comm.writeByte (0); // an empty name, padded to an even length
    comm.writeByte (0);

    body.write ("AIFC", 4);
    body.write ("FVER", 4);
    body.writeIntBigEndian (4);
    body.writeIntBigEndian ((int) 0xa2805140);
    body.write ("COMM", 4);
    body.writeIntBigEndian ((int) comm.getDataSize());
    body << comm.getMemoryBlock();
    // Two channels times the bytes per sample, at least 1. For example, 16 bits give 4800 × 2 × 2
    // = 19200 bytes, and 64 bits give 76800.
    const auto dataBytes = frames * 2 * std::max (1, bits / 8);
    body.write ("SSND", 4);
    // The SSND size also counts the offset and block size fields, 8 bytes, which come before the
    // samples.
    body.writeIntBigEndian (8 + dataBytes);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    body.writeRepeatedByte (0, (size_t) dataBytes);

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    // The FORM size is always the real body length.
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

juce::MemoryBlock contents (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

// The first n bytes, or the whole block when it is shorter.
juce::MemoryBlock prefix (const juce::MemoryBlock& b, size_t n) { return { b.getData(), std::min (n, b.getSize()) }; }

// b is taken by value, so the caller's block is left unchanged. Overwriting stops at the end of
// the block.
juce::MemoryBlock overwritten (juce::MemoryBlock b, size_t from, size_t n)
{
    // An index-dependent pattern, so damage never repeats a byte run. Byte 0 becomes 0x5a and byte
    // 1 becomes 0x5a ^ 31 = 0x45.
    for (size_t i = from; i < std::min (from + n, b.getSize()); ++i)
        b[i] = (char) (0x5a ^ (i * 31));
    return b;
}

//==============================================================================

/** Waits until `pid` has its own handlers for SIGINT, SIGTERM and SIGHUP (Linux's /proc shows them). */
bool waitForStopHandlers (pid_t pid)
{
    // SigCgt has bit n - 1 set for signal n. On Linux SIGHUP is 1, SIGINT 2 and SIGTERM 15, so the
    // mask is 0x4003.
    const auto wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));

    // 1000 tries 10 ms apart, about ten seconds.
    for (int tries = 0; tries < 1000; ++tries)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        // The hexadecimal mask after "SigCgt:", up to the end of its line.
        const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
        // All three bits must be set. When the process has gone the file reads empty, and the loop
        // keeps trying until the limit.
        if (caught.isNotEmpty() && (std::stoull (caught.toStdString(), nullptr, 16) & wanted) == wanted)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

/** runTool with a time limit, for inputs that could make a broken tool wait or spin for ever. */
ToolRun runBounded (const juce::StringArray& args)
{
    // The tool's executable comes first, then the test's arguments.
    juce::StringArray command { QSP_RENDER_TOOL };
    command.addArray (args);

    juce::ChildProcess process;
    // A tool that cannot be started gives a default ToolRun.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    if (! process.waitForProcessToFinish (30000))
    {
        process.kill();
        // Exit code -1 marks a run that was killed, which the preset folder test checks for.
        return { -1, "still running after 30 s" };
    }

    // Standard output and standard error come back together as one text.
    return { (int) process.getExitCode(), process.readAllProcessOutput() };
}

/** Feeds `bytes` into a FIFO once a reader opens it; gives up after ten seconds without one, so a
    tool that never reads cannot hang the test. */
class FifoWriter
{
public:
    // The thread starts in the constructor and is joined in the destructor. So the writer must be
    // created before the tool runs and must live until the run has ended.
    FifoWriter (const juce::File& fifo, juce::MemoryBlock bytes)
        : thread ([path = fifo.getFullPathName().toStdString(), data = std::move (bytes)]
          {
              // A reader that stops early gives EPIPE here rather than a SIGPIPE for the whole test.
              sigset_t pipe;
              sigemptyset (&pipe);
              sigaddset (&pipe, SIGPIPE);
              // Blocks SIGPIPE only in this thread; the rest of the test is unaffected.
              pthread_sigmask (SIG_BLOCK, &pipe, nullptr);

              int fd = -1;
              // A write-only, non-blocking open of a FIFO fails until a reader has it open.
              // Retrying 1000 times 10 ms apart gives the ten seconds.
              for (int tries = 0; tries < 1000 && fd < 0; ++tries)
                  if ((fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
              if (fd < 0)
                  return;
              // Clears O_NONBLOCK so each write waits for the reader rather than failing once the
              // pipe buffer is full.
              fcntl (fd, F_SETFL, 0);
              for (size_t done = 0; done < data.getSize();)
              {
                  const auto n = ::write (fd, static_cast<const char*> (data.getData()) + done, data.getSize() - done);
                  // A reader that closed early ends the loop here, with EPIPE.
                  if (n <= 0)
                      break;
                  done += (size_t) n;
              }
              ::close (fd);
          })
    {
    }

    // Blocks until the data is written or the thread has given up.
    ~FifoWriter() { thread.join(); }

private:
    std::thread thread;
};

// Uses lstat, so a link to a FIFO is not itself counted as one.
bool isFifo (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

// Adds named paths, FIFOs, links and a folder snapshot to the render tool fixture, all inside the
// fixture's folder.
class RenderHostile : public RenderTool
{
protected:
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // A failed ASSERT ends only this helper; the calling test goes on.
    void makeFifo (const juce::String& name) const { ASSERT_EQ (::mkfifo (path (name).toRawUTF8(), 0644), 0); }

    // The target is stored as text, so a relative target is resolved from the link's own folder.
    // It may also point at nothing.
    void link (const juce::String& name, const juce::String& target) const
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), path (name).toRawUTF8()), 0);
    }

    /** Every entry of the folder and of its "real" subfolder, hidden ones included: files with a hash
        of their content, links with their target, FIFOs as such. Shows that nothing was left behind
        and no input changed. Links are not descended into. */
    juce::StringArray snapshot() const
    {
        namespace fs = std::filesystem;
        juce::StringArray entries;
        for (const auto* sub : { "", "real" })
        {
            std::error_code error;
            // The error code makes a missing "real" folder give no entries instead of throwing.
            for (const auto& entry : fs::directory_iterator (file (sub).getFullPathName().toStdString(), error))
            {
                // Does not follow links, so a link, even a dangling one, is described as itself.
                const auto status = entry.symlink_status();
                auto text = juce::String (sub).isEmpty() ? juce::String (entry.path().filename().string())
                                                         : juce::String (sub) + "/" + entry.path().filename().string();
                if (fs::is_symlink (status))
                    text << " link to " << fs::read_symlink (entry.path()).string();
                else if (fs::is_fifo (status))
                    text << " fifo";
                else if (fs::is_regular_file (status))
                    text << " " << juce::String (contents (juce::File (entry.path().string())).toBase64Encoding().hashCode64());
                // A folder gets its name only; its contents are listed only for "real".
                entries.add (text);
            }
        }
        // Sorted, so two snapshots compare equal whatever order the directory listing used.
        entries.sort (false);
        return entries;
    }
};

//==============================================================================

TEST_F (RenderHostile, EveryPcmLayoutDecodesToItsSamplesIncluding12BitsIn16BitContainers)
{
    // With the mix at 0 the output after the 30 ms glide is the input as decoded, sample for sample.
    const size_t n = 4800;
    // Amplitude 0.9 keeps every sample inside the integer range, so no case clips.
    const Channels x { qsp::test::noise (n, 21, 0.9f), qsp::test::noise (n, 22, 0.9f) };
    // At 48000 Hz the 30 ms glide lasts 1440 samples; the comparison starts that many samples
    // minus the fixture's latency into the output.
    const size_t glideEnd = 1440 - latency;

    struct Case { const char* name; int container, validBits; bool isFloat, extensible; };
    const Case cases[] {
        { "8-bit", 1, 8, false, false },       { "12 bits in 16-bit containers", 2, 12, false, false },
        { "16-bit", 2, 16, false, false },     { "12 of 16 bits, extensible", 2, 12, false, true },
        { "20 bits in 24-bit containers", 3, 20, false, false }, { "24-bit", 3, 24, false, false },
        { "32-bit integer", 4, 32, false, false }, { "32-bit float", 4, 32, true, false },
        { "24-bit, extensible", 3, 24, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = encode (x, c.container, c.validBits, c.isFloat);
        WavLayout layout;
        // 3 marks float and 1 integer PCM.
        layout.tag = c.isFloat ? 3 : 1;
        // A plain layout declares the valid bits directly, and the container is rounded up from
        // them (12 bits give 2 bytes). An extensible one declares the whole container and puts the
        // valid bits in the extension.
        layout.bits = c.extensible ? 8 * c.container : c.validBits;
        layout.validBits = c.extensible ? c.validBits : 0;
        layout.data = e.bytes;
        ASSERT_TRUE (file ("in.wav").replaceWithData (wavBytes (layout).getData(), wavBytes (layout).getSize()));

        // A 32-bit float output keeps the decoded values to within the 1e-6 the comparison allows.
        const auto run = runBounded ({ "--main", path ("in.wav"), "--out", path ("out.wav"), "--bit-depth", "32f", "--set", "mix=0" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = readWav (file ("out.wav"));
        ASSERT_EQ (out.channels.size(), 2u);

        for (size_t ch = 0; ch < 2; ++ch)
            expectSame (slice (out.channels[ch], glideEnd, n), slice (e.decoded[ch], glideEnd, n), 1.0e-6f, "decoded");
    }
}

TEST_F (RenderHostile, DamagedFilesFailNamingTheFileOrRenderWhatIsThereAndSaySo)
{
    const size_t n = 9600;
    const Channels x { qsp::test::noise (n, 23), qsp::test::noise (n, 24) };
    // 16-bit stereo bytes of x, 4 bytes per frame, shared by the WAV cases.
    const auto pcm16 = encode (x, 2, 16, false).bytes;
    // Long enough for a dozen FLAC frames, so damage has good frames on both sides.
    const size_t nFlac = 5 * n;
    // Five copies of each channel cut to 48000 samples.
    const Channels longer { resized (concatenate (concatenate (x[0], x[0]), concatenate (x[0], concatenate (x[0], x[0]))), nFlac),
                            resized (concatenate (concatenate (x[1], x[1]), concatenate (x[1], concatenate (x[1], x[1]))), nFlac) };
    const auto flac = encodedBy (juce::FlacAudioFormat(), longer);
    const auto aiff = encodedBy (juce::AiffAudioFormat(), x);
    auto aiff65535 = aiff;
    aiff65535[20] = aiff65535[21] = (char) 0xff; // the channel count in the COMM chunk
    const auto text = [] (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); };

    // Starts from a valid 16-bit WAV holding pcm16 and applies one change to its layout.
    const auto wav = [&] (auto change)
    {
        WavLayout layout;
        layout.data = pcm16;
        change (layout);
        return wavBytes (layout);
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int exitCode;
        const char* message;      // on stderr (and, for a warning, in the report)
        // -1 takes the count from the report, for cuts whose sample count depends on where the
        // data breaks.
        juce::int64 samples = -1; // rendered, when it succeeds
        // The sample count the header declares; 9600 for the WAV cases.
        juce::int64 declared = 9600;
    };

    // The truncated WAV keeps the 44-byte header plus 6000 whole 4-byte frames and 3 stray bytes,
    // so 6000 samples render. The 4 GB claim works out to 0xfffffff0 / 4 = 1073741820 samples, of
    // which 38400 bytes, or 9600 samples, are there.
    const Case cases[] {
        { "truncated WAV", prefix (wav ([] (WavLayout&) {}), 44 + 4 * 6000 + 3), 0,
          "the data ends early: it holds 6000 of the 9600 samples its header declares", 6000 },
        { "38 KB claiming 4 GB of data", wav ([] (WavLayout& s) { s.dataSize = 0xfffffff0u; }), 0,
          "it holds 9600 of the 1073741820 samples", 9600, 1073741820 },
        { "JUNK chunk claiming 4 GB", wav ([] (WavLayout& s) { s.chunksBeforeData = chunk ("JUNK", 0xffffffffu, 28); }), 1,
          "its 'JUNK' chunk claims 4294967295 bytes, more than the file holds" },
        { "no data chunk", wav ([] (WavLayout& s) { s.withData = false; }), 1, "it has no audio data" },
        { "64-bit float", wav ([] (WavLayout& s) { s.tag = 3; s.bits = 64; }), 1, "unsupported WAV encoding (64-bit float)" },
        { "mu-law", wav ([] (WavLayout& s) { s.tag = 7; s.bits = 8; }), 1, "unsupported WAV encoding (\xc2\xb5-law)" },
        { "ADPCM", wav ([] (WavLayout& s) { s.tag = 2; s.bits = 4; s.blockAlign = 2048; }), 1,
          "unsupported WAV encoding (Microsoft ADPCM)" },
        { "65535 channels", wav ([] (WavLayout& s) { s.channels = 65535; s.blockAlign = 4; }), 1, "65535 channels" },
        { "block size that disagrees", wav ([] (WavLayout& s) { s.blockAlign = 6; }), 1, "its format chunk is inconsistent" },
        { "no sample rate", wav ([] (WavLayout& s) { s.rate = 0; }), 1, "it has no sample rate" },
        { "2^31 Hz", wav ([] (WavLayout& s) { s.rate = 0x80000000u; }), 1,
          "its sample rate of 2147483648 Hz is more than a WAV file can declare (2147483647 Hz)" },
        { "4 GHz", wav ([] (WavLayout& s) { s.rate = 0xffffffffu; }), 1, "its sample rate of 4294967295 Hz is more than" },
        { "header only", prefix (wav ([] (WavLayout&) {}), 20), 1, "its 'fmt ' chunk claims 16 bytes, more than the file holds" },
        { "truncated FLAC", prefix (flac, flac.getSize() / 2), 0, "the data ends early: it holds ", -1, (juce::int64) nFlac },
        { "FLAC damaged in the middle", overwritten (flac, flac.getSize() / 3, 400), 1, "undecodable FLAC data after sample " },
        { "FLAC header damaged", overwritten (flac, 10, 20), 1, "in.wav: " },
        { "truncated AIFF", prefix (aiff, aiff.getSize() / 2), 0, "the data ends early: it holds " },
        { "AIFF with 65535 channels", aiff65535, 1, "has 65535 channels" },
        { "AIFF-C mu-law", aifcBytes ("ulaw", 16), 1, "unsupported AIFF encoding (\xc2\xb5-law)" },
        { "AIFF-C A-law", aifcBytes ("alaw", 16), 1, "unsupported AIFF encoding (A-law)" },
        { "AIFF-C IMA ADPCM", aifcBytes ("ima4", 16), 1, "unsupported AIFF encoding (IMA ADPCM)" },
        { "AIFF-C 64-bit float", aifcBytes ("fl64", 64), 1, "unsupported AIFF encoding (64-bit float)" },
        { "AIFF-C of another kind", aifcBytes ("GSM ", 16), 1, "unsupported AIFF encoding (compression type 'GSM ')" },
        { "not audio", text ("RIFF but not really"), 1, "not a WAV, AIFF or FLAC file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder per case, so the snapshot shows only this case's files.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (file ("in.wav").replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto before = snapshot();

        // --quiet still lets errors and warnings reach the output checked here.
        const auto run = runBounded ({ "--main", path ("in.wav"), "--out", path ("out.wav"), "--report", path ("r.json"), "--quiet" });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_TRUE (run.output.startsWith ("quellspan-render: ")) << run.output;
            EXPECT_TRUE (run.output.contains ("main file " + path ("in.wav"))) << "names the file: " << run.output;
            // The only newline is the last character: exactly one line.
            EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << "one line: " << run.output;
            EXPECT_EQ (snapshot(), before) << "nothing written, input untouched";
            continue;
        }

        auto after = snapshot();
        // Removes the expected outputs, so anything left over or changed shows up in the
        // comparison.
        for (int i = after.size(); --i >= 0;)
            if (after[i].startsWith ("out.wav ") || after[i].startsWith ("r.json "))
                after.remove (i);
        EXPECT_EQ (after, before) << "no temporary file left, input untouched";

        const auto out = readWav (file ("out.wav"));
        const auto report = juce::JSON::parse (file ("r.json"));
        // Uses the case's own count when it has one, otherwise the report's.
        const auto samples = c.samples >= 0 ? c.samples : (juce::int64) report["main"]["samples"];
        EXPECT_EQ ((juce::int64) out.length(), samples);
        EXPECT_EQ ((juce::int64) report["main"]["samples"], samples);
        EXPECT_GT (samples, 0);
        // Fewer samples than the header declares: only what the file really holds is rendered.
        EXPECT_LT (samples, c.declared) << "only what is there";
        EXPECT_TRUE (report["main"]["warning"].toString().contains (c.message)) << report["main"]["warning"].toString();
        EXPECT_TRUE (run.output.contains ("warning: the main file " + path ("in.wav"))) << run.output;
        // Uniform noise of amplitude 0.5 has an RMS near 0.289, well above 0.1; silence would
        // fail.
        EXPECT_GT (report["levels"]["input"]["rms"].operator double(), 0.1) << "real audio, not silence";
    }
}

TEST_F (RenderHostile, NonFiniteInputSamplesAreCountedApartFromTheLevels)
{
    const size_t n = 4800;
    auto left = qsp::test::noise (n, 25);
    // Two non-finite samples in the left channel, one NaN and one infinity.
    left[100] = std::numeric_limits<float>::quiet_NaN();
    left[200] = std::numeric_limits<float>::infinity();
    const Channels main { left, qsp::test::noise (n, 26) };

    const auto report = renderReport (main, nullptr, {});
    const auto input = report["levels"]["input"];

    EXPECT_EQ ((int) input["nonFiniteSamples"], 2);
    // 0.5 / √3 ≈ 0.289 is the RMS of uniform noise of amplitude 0.5, so the two bad samples must
    // not count towards it.
    EXPECT_NEAR ((double) input["rms"], 0.5 / std::sqrt (3.0), 0.01) << "the finite samples' level";
    EXPECT_GT ((double) input["rmsDbfs"], -12.0);
}

TEST_F (RenderHostile, AUserPresetThatCannotBeOpenedIsToldApartFromOneThatIsNoPreset)
{
    const auto presets = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Velmora/Quellspan/Presets");
    ASSERT_TRUE (presets.createDirectory());
    // A dangling link in the preset folder.
    ASSERT_EQ (::symlink ("nowhere", presets.getChildFile ("Gone.velmorapreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (presets.getChildFile ("Text.velmorapreset").replaceWithText ("not a preset"));
    writeWav (file ("in.wav"), { silence (4800) });

    // A link that leads nowhere is no regular file: the preset list skips it, so it is no preset at all.
    struct Case { const char* name; int exitCode; const char* message; };
    // Exit code 2 for an unknown name and 1 for a file that is there but is no preset.
    const Case cases[] { { "Gone", 2, "unknown preset 'Gone'" }, { "Text", 1, "user preset 'Text' is not a preset file: " } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runBounded ({ "--main", path ("in.wav"), "--out", path ("out.wav"), "--preset", c.name });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Removes the presets, so later tests start without them.
    presets.deleteRecursively();
}

TEST_F (RenderHostile, AnEmptyPresetNameIsABadCommandLine)
{
    // Spawned directly: JUCE's ChildProcess drops empty arguments.
    writeWav (file ("in.wav"), { silence (4800) });
    const auto errors = juce::File::createTempFile ("stderr");
    // spawnTool passes the argument list as given, so the empty name reaches the tool.
    const auto pid = spawnTool ({ "--main", path ("in.wav").toStdString(), "--out", path ("out.wav").toStdString(),
                                  "--preset", "" }, errors.getFullPathName().toStdString(), false);
    ASSERT_GT (pid, 0);

    // 2 is the exit code for a bad command line, as in the unknown preset case.
    EXPECT_EQ (exitCodeWithin (pid, std::chrono::seconds (10)), 2);
    // The whole of standard error must be exactly this one line.
    EXPECT_EQ (errors.loadFileAsString(), "quellspan-render: --preset needs a preset name (see --help)\n");
    EXPECT_FALSE (file ("out.wav").exists());
    errors.deleteFile();
}

/** Runs the tool to its end (at most a minute) and gives its exit code and its peak resident memory. */
std::pair<int, long> runMeasuringMemory (const std::vector<std::string>& args, const juce::File& errors)
{
    const auto pid = spawnTool (args, errors.getFullPathName().toStdString(), false);
    if (pid < 0)
        return { -1, 0 };

    int status = 0;
    struct rusage usage {};
    // 6000 polls 10 ms apart give the one-minute limit. wait4 also reports the child's resource
    // use.
    for (int tries = 0; tries < 6000; ++tries)
    {
        if (wait4 (pid, &status, WNOHANG, &usage) == pid)
            return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, usage.ru_maxrss };
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Killed and reaped, so no zombie is left; the exit code is reported as -1.
    kill (pid, SIGKILL);
    wait4 (pid, &status, 0, &usage);
    return { -1, usage.ru_maxrss };
}

TEST_F (RenderHostile, AHeaderDeclaringThousandsOfChannelsIsRefusedBeforeAnythingLargeIsAllocated)
{
    // 64 KB of header and one frame of 16 383 channels of 32-bit float: a frame of 4096 such would be 268 MB.
    WavLayout many;
    many.tag = 3;
    many.bits = 32;
    many.channels = 16383;
    // A single zero frame: 16383 × 4 = 65532 bytes.
    many.data.setSize ((size_t) many.channels * 4, true);
    // 64 KB of real padding, equal in both files, so only the channel count differs.
    many.chunksBeforeData = chunk ("JUNK", 65536, 65536);
    // The stereo copy keeps the same header and bytes and serves as the memory baseline.
    WavLayout stereo = many;
    stereo.channels = 2;

    const auto errors = juce::File::createTempFile ("stderr");
    long peakKb[2] = {};
    int exitCodes[2] = {};
    const WavLayout* layouts[] { &stereo, &many };

    // Stereo runs first; its peak is what the refused run is measured against.
    for (int i = 0; i < 2; ++i)
    {
        const auto bytes = wavBytes (*layouts[i]);
        ASSERT_TRUE (file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize()));
        std::tie (exitCodes[i], peakKb[i]) = runMeasuringMemory ({ "--main", path ("in.wav").toStdString(), "--out",
                                                                  path ("out.wav").toStdString(), "--quiet" }, errors);
        file ("out.wav").deleteFile();
    }

    EXPECT_EQ (exitCodes[0], 0);
    EXPECT_EQ (exitCodes[1], 1);
    EXPECT_TRUE (errors.loadFileAsString().contains ("has 16383 channels; only mono and stereo")) << errors.loadFileAsString();
    // 32 × 1024 KB allows 32 MiB more than the stereo run, far below the 268 MB a large allocation
    // would need.
    EXPECT_LT (peakKb[1], peakKb[0] + 32 * 1024) << "peak memory in KB, refused against rendered stereo";
    errors.deleteFile();
}

TEST_F (RenderHostile, ReadingPresetsCreatesNoFolderAndAnOversizedPresetIsTooLarge)
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto presets = config.getChildFile ("Velmora/Quellspan/Presets");
    // Starts with no product folder, so any folder found afterwards was created by the tool.
    config.getChildFile ("Velmora").deleteRecursively();
    writeWav (file ("in.wav"), { silence (4800) });

    // Help, a factory preset and an unknown user preset all read the preset folder; none creates it.
    for (const auto& args : { juce::StringArray { "--help" },
                              juce::StringArray { "--main", path ("in.wav"), "--out", path ("out.wav"), "--preset", "De-Esser" },
                              juce::StringArray { "--main", path ("in.wav"), "--out", path ("out.wav"), "--preset", "Mine" } })
    {
        const auto run = runBounded (args);
        // Only a run that was killed after 30 s fails here; any exit code the tool chose is fine.
        EXPECT_NE (run.exitCode, -1) << run.output;
        EXPECT_FALSE (config.getChildFile ("Velmora").exists()) << args.joinIntoString (" ");
        file ("out.wav").deleteFile();
    }

    // A preset over the 1 MiB cap is too large, not unknown; one within it loads.
    ASSERT_TRUE (presets.createDirectory());
    // The test expects the preset named "Big: one" to be read from this file name.
    const auto big = presets.getChildFile ("Big#3A one.velmorapreset");
    juce::String padding;
    // maxFileBytes spaces plus the 12 + 13 bytes of the two tags, so the file is 25 bytes over the
    // cap.
    padding << "<PARAMETERS>" << juce::String::repeatedString (" ", (int) QSP::PresetFiles::maxFileBytes) << "</PARAMETERS>";
    ASSERT_TRUE (big.replaceWithText (padding));

    const auto run = runBounded ({ "--main", path ("in.wav"), "--out", path ("out.wav"), "--preset", "Big: one" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("user preset 'Big: one' is too large: " + big.getFullPathName())) << run.output;
    EXPECT_FALSE (file ("out.wav").exists());
    // Removes the product folder again, so later tests start without it.
    config.getChildFile ("Velmora").deleteRecursively();
}

//==============================================================================

TEST_F (RenderHostile, PipesAndFifosAreReadWholeAndRenderLikeTheFile)
{
    const size_t n = 24000;
    const Channels main { qsp::test::noise (n, 27), qsp::test::noise (n, 28) };
    // kicks provides the sidechain for both channels.
    const Channels sc { kicks (n), kicks (n) };
    writeWav (file ("in.wav"), main);
    writeWav (file ("sc.wav"), sc);

    // The output rendered from the in-memory signals, which every FIFO run must match exactly.
    const auto expected = render (main, &sc, {});
    ASSERT_EQ (expected.length(), n);

    for (const auto* role : { "--main", "--sidechain" })
    {
        SCOPED_TRACE (role);
        file ("out.wav").deleteFile();
        // A new FIFO each round; it is deleted at the end of the round.
        makeFifo ("fifo");
        const bool isMain = juce::String (role) == "--main";
        // Created before the tool runs, so its thread is already waiting for the tool to open the
        // FIFO. It is destroyed, and so joined, at the end of the round.
        FifoWriter writer (file ("fifo"), contents (file (isMain ? "in.wav" : "sc.wav")));

        const auto run = runBounded ({ "--main", path (isMain ? "fifo" : "in.wav"), "--sidechain", path (isMain ? "sc.wav" : "fifo"),
                                    "--out", path ("out.wav"), "--bit-depth", "32f", "--quiet" });
        EXPECT_EQ (run.exitCode, 0) << run.output;

        const auto out = readWav (file ("out.wav"));
        ASSERT_EQ (out.channels.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
            expectSame (out.channels[c], expected.channels[c], 0.0f, "same as from the file");
        ASSERT_TRUE (file ("fifo").deleteFile());
    }
}

TEST_F (RenderHostile, ASignalEndsTheWaitForAFifoNobodyWritesTo)
{
    makeFifo ("fifo");
    const auto before = snapshot();

    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE ("signal " + std::to_string (signalNumber));
        const auto errors = juce::File::createTempFile ("stderr");
        // With no writer, the tool's open of the FIFO for reading blocks, which is the wait the
        // signal must end.
        const auto pid = spawnTool ({ "--main", path ("fifo").toStdString(), "--out", path ("out.wav").toStdString() }, errors.getFullPathName().toStdString(), false);
        ASSERT_GT (pid, 0);

        // Once its handlers are in, the signal is sent until it exits: a signal that lands just
        // before the tool starts waiting in the FIFO's open is only caught by the next one.
        ASSERT_TRUE (waitForStopHandlers (pid));
        int status = 0;
        // Up to 100 signals 100 ms apart, about ten seconds, stopping as soon as the tool has been
        // reaped.
        for (int tries = 0; tries < 100 && waitpid (pid, &status, WNOHANG) != pid; ++tries)
        {
            kill (pid, signalNumber);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        // The tool is expected to exit normally with status 130.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 130) << errors.loadFileAsString();
        // A tool that is still running is killed and reaped. If the loop already reaped it,
        // waitpid no longer returns 0.
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        EXPECT_TRUE (errors.loadFileAsString().contains ("interrupted")) << errors.loadFileAsString();
        // Nothing may be created, and the FIFO must still be there.
        EXPECT_EQ (snapshot(), before);
        errors.deleteFile();
    }
}

//==============================================================================

TEST_F (RenderHostile, TargetsAreRegularFilesOrNewNamesAndLinksAreFollowed)
{
    const size_t n = 4800;
    writeWav (file ("in.wav"), { qsp::test::noise (n, 29), qsp::test::noise (n, 30) });
    ASSERT_TRUE (file ("real").createDirectory());
    ASSERT_TRUE (file ("real/old.wav").replaceWithText ("old"));
    link ("to-old.wav", "real/old.wav");
    link ("to-new.wav", "real/new.wav");
    // A link to the "real" folder, so ".." can be taken after passing through it.
    link ("real-link", "real");
    makeFifo ("fifo");
    link ("to-fifo", "fifo");
    // Two links that point at each other, so neither can be resolved.
    link ("loop-a", "loop-b");
    link ("loop-b", "loop-a");
    // 251 characters plus ".wav" or ".jsn" make 255 bytes, the usual limit for a file name.
    const juce::String longName = juce::String::repeatedString ("x", 251);

    struct Case
    {
        const char* what;
        juce::StringArray args;       // "@name" is a path in the test's folder, taken as text
        int exitCode;
        const char* message;
        juce::StringArray written;    // files that must be new afterwards (a link's target, not the link)
    };

    // In the last case, real-link/../real/old.wav resolves through the linked folder to
    // real/old.wav, which is the same file as --main.
    const Case cases[] {
        { "--out a FIFO", { "--out", "@fifo" }, 1, "cannot write --out @fifo: it is a FIFO", {} },
        { "--out a link to a FIFO", { "--out", "@to-fifo" }, 1, "cannot write --out @fifo: it is a FIFO", {} },
        { "--report a FIFO", { "--out", "@out.wav", "--report", "@fifo" }, 1, "cannot write --report @fifo: it is a FIFO", {} },
        { "--plot a FIFO", { "--out", "@out.wav", "--plot", "@fifo" }, 1, "cannot write --plot @fifo: it is a FIFO", {} },
        { "--out a loop of links", { "--out", "@loop-a" }, 1, "cannot write --out @loop-", {} },
        { "--out a link to a file", { "--out", "@to-old.wav" }, 0, "", { "real/old.wav" } },
        { "--out a link to a new name", { "--out", "@to-new.wav" }, 0, "", { "real/new.wav" } },
        { "--out after .. through a linked folder", { "--out", "@real-link/../x.wav" }, 0, "", { "x.wav" } },
        { "--main after .. through a linked folder", { "--main", "@real-link/../in.wav", "--out", "@real/y.wav" }, 0, "",
          { "real/y.wav" } },
        { "names at the 255-byte limit", { "--out", "@" + longName + ".wav", "--report", "@" + longName + ".jsn" }, 0, "",
          { longName + ".wav", longName + ".jsn" } },
        { "the input through a link", { "--out", "@real-link/../real/old.wav", "--main", "@real/old.wav" }, 1,
          "it is an input file", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args;
        // Every case reads in.wav unless it names its own main file.
        if (! c.args.contains ("--main"))
            args.addArray ({ "--main", path ("in.wav") });
        for (const auto& a : c.args)
            args.add (a.startsWith ("@") ? path (a.substring (1)) : a);
        args.add ("--quiet");

        // A reader on the FIFO, so a tool that wrongly opened it for writing would not hang the test.
        const int reader = ::open (path ("fifo").toRawUTF8(), O_RDONLY | O_NONBLOCK);
        // Taken with the reader already open, so the FIFO looks the same before and after.
        const auto before = snapshot();
        const auto run = runBounded (args);
        ::close (reader);

        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // @ in the expected message stands for the test folder, followed by a slash.
        EXPECT_TRUE (run.output.contains (juce::String (c.message).replace ("@", folder.getFullPathName() + "/"))) << run.output;
        // The FIFO must still be a FIFO, not replaced by a regular file.
        EXPECT_TRUE (isFifo (file ("fifo")));

        auto after = snapshot();
        // For each file that should have been written: check its content, drop its new entry, and
        // put back its old entry if there was one. The only difference allowed is then the written
        // files.
        for (const auto& name : c.written)
        {
            const auto written = readWav (file (name));
            if (name.endsWith (".wav"))
                EXPECT_EQ (written.length(), n) << name;
            else
                EXPECT_TRUE (juce::JSON::parse (file (name)).isObject()) << name;

            for (int i = after.size(); --i >= 0;)
                if (after[i].startsWith (name + " "))
                    after.remove (i);
            for (int i = before.size(); --i >= 0;)
                if (before[i].startsWith (name + " "))
                    after.add (before[i]);
        }
        // Sorted again, because entries taken from before were appended at the end.
        after.sort (false);
        EXPECT_EQ (after, before) << "nothing else changed, links still links, no temporary file left";

        // Removes the new files and restores real/old.wav, so the next case starts from the same
        // folder.
        for (const auto& name : c.written)
            if (name != "real/old.wav")
                file (name).deleteFile();
        ASSERT_TRUE (file ("real/old.wav").replaceWithText ("old"));
    }
}
}
