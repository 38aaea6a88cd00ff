// What quellspan-render leaves on disk when things go wrong on the way out: a disk that fills up, a
// kill at any moment, file names that are not UTF-8, targets with their own permissions.
#include "RenderToolHarness.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace qsp::test::render;

/** Runs the tool with argument bytes as given (names need not be UTF-8), stdout and stderr into a file,
    for at most a minute. */
struct ByteRun
{
    int exitCode = -1;
    std::string output;
};

// Stdout and stderr both go to outputFile, and the run may take at most a minute. The file is read
// only after the process has ended, so it holds everything written. It is then deleted, which
// keeps it out of the folder listings the tests compare.
ByteRun runWithBytes (const std::vector<std::string>& args, const juce::File& outputFile)
{
    const auto path = outputFile.getFullPathName().toStdString();
    const auto pid = spawnTool (args, path, true);
    // A failed spawn returns a default ByteRun, whose exitCode of -1 matches no expected exit of 0
    // or 1.
    if (pid < 0)
        return {};

    ByteRun run;
    // exitCodeWithin also gives -1 when the tool ends by a signal or is killed at the one-minute
    // limit.
    run.exitCode = exitCodeWithin (pid, std::chrono::minutes (1));
    juce::MemoryBlock bytes;
    outputFile.loadFileAsData (bytes);
    run.output = bytes.toString().toStdString();
    outputFile.deleteFile();
    return run;
}

// Every entry in the folder, hidden ones included, sorted so the result can be compared with a
// sorted expected vector. A folder that cannot be opened yields an empty list.
std::vector<std::string> listFolder (const std::string& folder)
{
    std::vector<std::string> names;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        // readdir also returns "." and "..", which no test expects to see.
        while (const auto* entry = ::readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (dir);
    }
    std::sort (names.begin(), names.end());
    return names;
}

// Raw bytes of the whole file, read in 64 KiB chunks. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string bytesOf (const std::string& path)
{
    std::string content;
    if (auto* f = std::fopen (path.c_str(), "rb"))
    {
        char buffer[65536];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
            content.append (buffer, n);
        std::fclose (f);
    }
    return content;
}

// Stereo noise in [-0.25, 0.25). The fixed seed 7 makes every call give the same signal. For
// example, 2.0 seconds gives 96000 samples per channel, and channel 1 continues the random
// sequence after channel 0.
Channels noise (double seconds)
{
    juce::Random random (7);
    Channels x (2, std::vector<float> ((size_t) (seconds * rate)));
    for (auto& c : x)
        for (auto& v : c)
            v = random.nextFloat() * 0.5f - 0.25f;
    return x;
}

/** A small tmpfs mounted for one test, unmounted however the test ends. */
class SmallDisk
{
public:
    // Mounting a tmpfs needs privileges. When the mount fails, the strerror text is kept in
    // `reason` so the test can say why it skips. mode=0777 lets the tool write into the mount
    // point.
    SmallDisk (const juce::File& where, int kilobytes) : folder (where.getFullPathName().toStdString())
    {
        where.createDirectory();
        const auto options = "size=" + std::to_string (kilobytes) + "k,mode=0777";
        mounted = ::mount ("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        reason = mounted ? std::string() : std::strerror (errno);
    }

    // MNT_DETACH detaches the mount even while files in it are still open. The disk is a
    // loop-local object, so each case starts from an empty one.
    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.c_str(), MNT_DETACH);
    }

    /** Fills the disk, then frees `freeBytes` (rounded to whole pages by the file system). */
    bool leaveFree (size_t freeBytes) const
    {
        const auto filler = folder + "/filler";
        const int fd = ::open (filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        std::vector<char> block (4096, 'f');
        off_t size = 0;
        // Writes 4 KB blocks until write returns 0 or -1, which happens when the disk is full, so
        // `size` ends as the number of bytes that fitted.
        for (ssize_t n; (n = ::write (fd, block.data(), block.size())) > 0;)
            size += n;
        // Shrinking the filler by freeBytes gives that space back. For example, 131072 frees 32
        // pages of 4 KB, and 0 leaves the disk full. std::max keeps the length from going negative
        // when freeBytes exceeds what was written.
        const bool ok = ::ftruncate (fd, std::max<off_t> (0, size - (off_t) freeBytes)) == 0;
        ::close (fd);
        return ok;
    }

    // The mount point, which the tests also use to build the target paths on the small disk.
    std::string folder;
    bool mounted = false;
    std::string reason;
};

class RenderOutputs : public RenderTool
{
protected:
    // Returns a std::string path, for the byte-level argument lists that spawnTool takes.
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }
};

//==============================================================================
TEST_F (RenderOutputs, AFullDiskFailsNamingTheFileAndLeavesThePreviousFileAndNoTemporary)
{
    writeWav (file ("in.wav"), noise (2.0));
    writeWav (file ("sc.wav"), noise (2.0));

    // In each case, one output lands on the full disk with fewer free bytes than it needs, as the
    // size notes below estimate.
    struct Case { const char* option; const char* name; size_t freeBytes; };
    const Case cases[] {
        { "--out", "out.wav", 128 * 1024 },   // the WAV is about 770 KB
        { "--report", "report.json", 4096 },  // the report about 10 KB
        { "--plot", "plot.png", 8192 },       // the picture tens of KB
        { "--out", "out.wav", 0 },            // not even the header fits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.option) + " with " + std::to_string (c.freeBytes) + " bytes free");
        // 1024 KB in total, and a fresh disk for every case.
        const SmallDisk disk (file ("disk"), 1024);
        if (! disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.reason << "); a full disk cannot be made";

        const auto target = disk.folder + "/" + c.name;
        const std::string previous = "the previous file, kept";
        // Written before the disk is filled, so the previous file's page is already allocated and
        // must still read back unchanged after the failure.
        juce::File (target).replaceWithText (previous);
        ASSERT_TRUE (disk.leaveFree (c.freeBytes));

        // All three outputs are requested in every case. Only the one named by c.option points at
        // the small disk; the other two go to "fine.*" in the test folder.
        std::vector<std::string> args { "--main", path ("in.wav"), "--sidechain", path ("sc.wav"), "--quiet",
                                        "--preset", "Kick to Bass - Tight" };
        for (const auto* option : { "--out", "--report", "--plot" })
        {
            const auto ext = std::string (option) == "--out" ? "wav" : std::string (option) == "--report" ? "json" : "png";
            args.push_back (option);
            args.push_back (option == std::string (c.option) ? target : path (juce::String ("fine.") + ext));
        }

        // The output capture lives in the test folder, not on the small disk, so it does not
        // consume the free bytes.
        const auto run = runWithBytes (args, file ("output.txt"));
        EXPECT_EQ (run.exitCode, 1) << run.output;
        // The expected text ends with the strerror message for ENOSPC.
        EXPECT_NE (run.output.find ("cannot write " + target + ": No space left on device"), std::string::npos) << run.output;
        EXPECT_EQ (bytesOf (target), previous);
        // Only the filler and the kept previous file may remain on the disk.
        EXPECT_EQ (listFolder (disk.folder), (std::vector<std::string> { "filler", c.name })) << "no temporary file";
        // fine.wav sits on a disk with room. Its absence shows that outputs are published only
        // when every one of them succeeds.
        EXPECT_FALSE (file ("fine.wav").exists()) << "nothing is published when one output fails";
    }
}

TEST_F (RenderOutputs, AKilledRenderLeavesNothingBehindAtAnyMoment)
{
    // Thirty seconds of input, so the later delays catch the render itself and the writing of its
    // outputs.
    writeWav (file ("in.wav"), noise (30.0));
    const std::vector<std::string> args { "--main", path ("in.wav"), "--out", path ("out.wav"), "--report",
                                          path ("report.json"), "--plot", path ("plot.png"), "--quiet" };

    // From start-up through the render and the writing of the report and the picture.
    for (const int delayMs : { 0, 5, 30, 100, 250, 500, 1000, 2000 })
    {
        SCOPED_TRACE ("killed after " + std::to_string (delayMs) + " ms");
        // The capture file is in the test folder and is deleted before the listing below.
        const auto pid = spawnTool (args, path ("output.txt"), true);
        ASSERT_GT (pid, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        // SIGKILL cannot be caught, so nothing the tool does at exit can tidy up. Whatever exists
        // afterwards was complete before the kill.
        kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
        file ("output.txt").deleteFile();

        // Only the input and whatever was published in full; no temporary file.
        for (const auto& name : listFolder (folder.getFullPathName().toStdString()))
            EXPECT_TRUE (name == "in.wav" || name == "out.wav" || name == "report.json" || name == "plot.png") << name;
        if (file ("out.wav").exists())
        {
            // A present out.wav must hold all 30 s × 48000 = 1,440,000 samples.
            EXPECT_EQ (readWav (file ("out.wav")).length(), (size_t) (30.0 * rate)) << "a published file is whole";
        }

        // Clears the outputs so the next delay starts from the input alone.
        for (const auto* name : { "out.wav", "report.json", "plot.png" })
            file (name).deleteFile();
    }
}

TEST_F (RenderOutputs, FileNamesAreBytesOpenedAndWrittenExactlyAndShownEscaped)
{
    writeWav (file ("source.wav"), noise (0.5));
    // The source bytes, used to prove that the linked input is left unchanged.
    const auto source = bytesOf (path ("source.wav"));
    const auto dir = folder.getFullPathName().toStdString() + "/";

    struct Case { std::string input, out, report, shownInput; };
    // The input, out and report names are raw bytes. shownInput is the expected display form:
    // valid UTF-8 stays as it is, and any other byte appears as a \xHH escape.
    const Case cases[] {
        { "\xe9t\xe9.wav", "caf\xe9.wav", "r\xe9port.json", "\\xE9t\\xE9.wav" },             // Latin-1
        { "\xc3\xa9t\xc3\xa9.wav", "caf\xc3\xa9.wav", "\xc3\xa9.json", "\xc3\xa9t\xc3\xa9.wav" }, // UTF-8 stays as it is
        { "mixed\xc3\xa9\xff.wav", "\xfe\xed.wav", "\x80.json", "mixed\xc3\xa9\\xFF.wav" },
        { "\xed\xb2\x80.wav", "tab\x09name.wav", "q\"uote.json", "\\xED\\xB2\\x80.wav" },        // an encoded surrogate is not UTF-8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shownInput);
        // A hard link gives the input its byte name without copying it, and ::link takes the name
        // as bytes with no conversion.
        ASSERT_EQ (::link (path ("source.wav").c_str(), (dir + c.input).c_str()), 0);

        // runWithBytes is used because juce::ChildProcess wants UTF-8 arguments.
        const auto run = runWithBytes ({ "--main", dir + c.input, "--out", dir + c.out, "--report", dir + c.report, "--quiet" },
                                       file ("output.txt"));
        EXPECT_EQ (run.exitCode, 0) << run.output;

        // output.txt is absent from the expected listing because runWithBytes has already deleted
        // it.
        std::vector<std::string> expected { c.input, c.out, c.report, "source.wav" };
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (listFolder (folder.getFullPathName().toStdString()), expected) << "exactly the names given";
        EXPECT_EQ (bytesOf (dir + c.input), source) << "the input is untouched";
        // More than the 44 bytes of a bare canonical WAV header, so some audio was written.
        EXPECT_GT (bytesOf (dir + c.out).size(), 44u);

        // The report names the files as shown to people: valid UTF-8, bytes that are not escaped.
        const auto report = juce::JSON::parse (juce::String::fromUTF8 (bytesOf (dir + c.report).c_str()));
        EXPECT_EQ (report["main"]["file"].toString().toStdString(), dir + c.shownInput);

        // A missing name is reported with the name as given.
        const auto missing = runWithBytes ({ "--main", dir + "no-" + c.input, "--out", dir + "x.wav" }, file ("output.txt"));
        // Exit code 1, like the missing-file case in the bad-request test.
        EXPECT_EQ (missing.exitCode, 1);
        EXPECT_NE (missing.output.find (dir + "no-" + c.shownInput + ": no such file"), std::string::npos) << missing.output;

        // Removes this case's names, so the next listing starts again from source.wav alone.
        for (const auto& name : { c.input, c.out, c.report })
            ::unlink ((dir + name).c_str());
    }
}

TEST_F (RenderOutputs, ReplacingAFileKeepsItsPermissionsAndOwner)
{
    writeWav (file ("in.wav"), noise (0.5));
    // Only root can chown a file to other ids. Elsewhere, the owner and group checked are the
    // test's own.
    const bool privileged = ::geteuid() == 0;

    struct Case { const char* option; const char* name; mode_t mode; };
    // Modes include an executable bit (0755) and ones with no group or other write, so the tool
    // must copy the mode rather than apply its own.
    const Case cases[] { { "--out", "out.wav", 0600 }, { "--report", "report.json", 0640 }, { "--plot", "plot.png", 0604 },
                         { "--out", "out.wav", 0755 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.option) + " " + std::to_string (c.mode));
        const auto target = path (c.name);
        juce::File (target).replaceWithText ("old");
        ASSERT_EQ (::chmod (target.c_str(), c.mode), 0);
        const uid_t owner = privileged ? 4321 : ::geteuid();
        const gid_t group = privileged ? 4322 : ::getegid();
        if (privileged)
        {
            ASSERT_EQ (::chown (target.c_str(), owner, group), 0);
        }

        std::vector<std::string> args { "--main", path ("in.wav"), "--quiet" };
        // The report and the plot still need an --out, since the tool requires one, so the output
        // goes to a separate file.
        if (std::string (c.option) != "--out")
            args.insert (args.end(), { "--out", path ("out-other.wav") });
        args.insert (args.end(), { c.option, target });

        const auto run = runWithBytes (args, file ("output.txt"));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        struct stat info {};
        ASSERT_EQ (::stat (target.c_str(), &info), 0);
        // Changed content proves that the target was replaced rather than left as it was.
        EXPECT_NE (bytesOf (target), "old");
        // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison.
        EXPECT_EQ (info.st_mode & 07777, c.mode);
        EXPECT_EQ (info.st_uid, owner);
        EXPECT_EQ (info.st_gid, group);
        ::unlink (target.c_str());
    }

    // A new file gets what the umask allows, as any new file does.
    const auto run = runWithBytes ({ "--main", path ("in.wav"), "--out", path ("new.wav"), "--quiet" }, file ("output.txt"));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    const auto mask = ::umask (0);
    ::umask (mask);
    struct stat info {};
    ASSERT_EQ (::stat (path ("new.wav").c_str(), &info), 0);
    // For example, a umask of 022 gives 0666 & ~022 = 0644.
    EXPECT_EQ (info.st_mode & 0777, 0666 & ~mask);
}
}
