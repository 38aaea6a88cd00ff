#include "platform/CrashReport.h"
#include "platform/FixedText.h"
#include "platform/UserFolders.h"
#include "platform/ProductInfo.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined (__linux__)
 #include <sys/random.h>
#endif

// The writer uses clock_gettime, localtime_r (see localNow), mkdir, open, write, linkat, link, rename,
// unlink, pipe, read, getrandom and backtrace_symbols_fd, which does not allocate.
//
// The report is created as an unnamed file in the log folder (O_TMPFILE) and linked in under the first free
// name of its second once complete: a planted link, FIFO or file at any name is never opened, followed or
// replaced. Where the file system has no unnamed files, a temporary name with random letters is created
// exclusively, never through a link and never blocking.

namespace
{
using QSP::FixedText;

constexpr size_t maxPathBytes = 4096;
constexpr int labelWidth = 16;
constexpr int maxReportsPerSecond = 99;
constexpr int maxTemporaryNameAttempts = 16;

using PathText = FixedText<maxPathBytes>;

/** The parts of the report known in advance, already with CR LF line ends. */
struct ReportTemplate
{
    PathText folder;
    FixedText<512> beforeTime; // the title line and the "Time:" label
    FixedText<4096> afterTime; // the fixed facts, up to the crash site
    FixedText<256> inPlugin, notInPlugin, siteUnknown; // the crash site lines
    FixedText<128> backtraceHeading, walkStopped;
    bool ready = false;
};

/** Working storage of the one thread that writes the report. */
struct WriterScratch
{
    PathText folder, target, temporary;
    FixedText<64> time, descriptorPath;
    char chunk[1024];
};

ReportTemplate reportTemplate;
WriterScratch scratch;

//==============================================================================
juce::String labelled (const char* label, const juce::String& value)
{
    return juce::String (label).paddedRight (' ', labelWidth) + value + "\n";
}

/** The two-letter code of the user's language, empty when the locale names none. */
juce::String userLanguage()
{
   #if JUCE_LINUX
    // JUCE's getUserLanguage() calls setlocale (LC_ALL, ""), which leaves the whole host process in the
    // environment's locale; a plug-in must not change that. The environment names the locale directly.
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto* value = std::getenv (variable);

        if (value == nullptr || *value == 0)
            continue;

        const auto code = juce::String::fromUTF8 (value).initialSectionContainingOnly ("abcdefghijklmnopqrstuvwxyz");
        return code.length() == 2 ? code : juce::String();
    }

    return {};
   #else
    return juce::SystemStats::getUserLanguage();
   #endif
}

juce::String cpuDescription()
{
    return juce::SystemStats::getCpuModel() + " (" + juce::String (juce::SystemStats::getNumCpus())
           + " logical cores)";
}

template <size_t capacity>
void copyWithCrLf (FixedText<capacity>& destination, const juce::String& text)
{
    destination.clear();
    destination.append (text.replace ("\n", "\r\n").toRawUTF8());
}

void prepareTemplate (ReportTemplate& report)
{
    const juce::String version (QSP::versionString);

    copyWithCrLf (report.beforeTime, "===== " + juce::String (QSP::productName) + " v" + version
                                         + " - Crash Log =====\n"
                                         + juce::String ("Time:").paddedRight (' ', labelWidth));

    copyWithCrLf (report.afterTime,
                  "\n" + labelled ("Plugin version:", version)
                      + labelled ("JUCE version:", juce::SystemStats::getJUCEVersion())
                      + labelled ("OS:", juce::SystemStats::getOperatingSystemName())
                      + labelled ("CPU:", cpuDescription())
                      + labelled ("Memory:", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB")
                      + labelled ("User language:", userLanguage()));

    copyWithCrLf (report.inPlugin, labelled ("Crash site:", "in the plug-in (its code is on the crashing thread's stack)"));
    copyWithCrLf (report.notInPlugin,
                  labelled ("Crash site:", "not in the plug-in (its code is not on the crashing thread's stack)"));
    copyWithCrLf (report.siteUnknown, labelled ("Crash site:", "unknown (no backtrace)"));
    copyWithCrLf (report.backtraceHeading, "\n===== Stack backtrace =====\n");
    copyWithCrLf (report.walkStopped, "(the stack could not be read beyond this frame)\n");

    const auto folder = QSP::CrashReport::logFolder();
    report.folder.clear();
    report.folder.append (folder.getFullPathName().toRawUTF8());

    report.ready = folder != juce::File() && report.folder.size() > 1 && report.folder.isComplete()
                   && report.beforeTime.isComplete() && report.afterTime.isComplete()
                   && report.inPlugin.isComplete() && report.notInPlugin.isComplete()
                   && report.siteUnknown.isComplete() && report.backtraceHeading.isComplete()
                   && report.walkStopped.isComplete();
}

//==============================================================================
// From here on, the code runs inside the signal handler.

struct LocalTime
{
    std::tm fields {};
    unsigned long millis = 0;
};

/** The local time now, all date fields zero when the conversion fails. localtime_r is not on the
    async-signal-safe list because glibc guards the time-zone state with a lock; the zone was loaded in
    prepare(), so here it neither reads files nor allocates. Another thread holding that lock keeps
    running and releases it; only a crash inside the time-zone code itself would block. That risk buys
    the right offset after a daylight-saving change, which a precomputed offset would miss. */
LocalTime localNow() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);

    LocalTime local;
    local.millis = (unsigned long) now.tv_nsec / 1'000'000;

    const time_t seconds = now.tv_sec;

    if (::localtime_r (&seconds, &local.fields) == nullptr)
        local.fields = {};

    return local;
}

template <size_t capacity>
void appendDate (FixedText<capacity>& text, const std::tm& fields) noexcept
{
    text.appendNumber ((unsigned long) (fields.tm_year + 1900), 4);
    text.append ("-");
    text.appendNumber ((unsigned long) (fields.tm_mon + 1), 2);
    text.append ("-");
    text.appendNumber ((unsigned long) fields.tm_mday, 2);
}

/** strftime's "%Y-%m-%d_%H%M%S", by hand. */
template <size_t capacity>
void appendFileStamp (FixedText<capacity>& text, const LocalTime& time) noexcept
{
    appendDate (text, time.fields);
    text.append ("_");
    text.appendNumber ((unsigned long) time.fields.tm_hour, 2);
    text.appendNumber ((unsigned long) time.fields.tm_min, 2);
    text.appendNumber ((unsigned long) time.fields.tm_sec, 2);
}

/** What juce::Time::toISO8601 (true) gives: "2026-12-13T01:23:45.678+01:00", or "...Z" at UTC. */
template <size_t capacity>
void appendIsoTime (FixedText<capacity>& text, const LocalTime& time) noexcept
{
    appendDate (text, time.fields);
    text.append ("T");
    text.appendNumber ((unsigned long) time.fields.tm_hour, 2);
    text.append (":");
    text.appendNumber ((unsigned long) time.fields.tm_min, 2);
    text.append (":");
    text.appendNumber ((unsigned long) time.fields.tm_sec, 2);
    text.append (".");
    text.appendNumber (time.millis, 3);

    const long offsetMinutes = (long) time.fields.tm_gmtoff / 60;

    if (time.fields.tm_gmtoff == 0)
    {
        text.append ("Z");
        return;
    }

    const auto magnitude = (unsigned long) std::labs (offsetMinutes);
    text.append (offsetMinutes < 0 ? "-" : "+");
    text.appendNumber (magnitude / 60, 2);
    text.append (":");
    text.appendNumber (magnitude % 60, 2);
}

/** mkdir -p, on a copy of the path it may cut temporarily. Failures show up when the file is created. */
void createFolders (PathText& path) noexcept
{
    auto* chars = path.editableText();

    for (auto* c = chars + 1; *c != 0; ++c)
    {
        if (*c == '/')
        {
            *c = 0;
            ::mkdir (chars, 0777);
            *c = '/';
        }
    }

    ::mkdir (chars, 0777);
}

bool writeAll (int fd, const char* data, size_t count) noexcept
{
    while (count > 0)
    {
        const auto written = ::write (fd, data, count);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        count -= (size_t) written;
    }

    return true;
}

template <size_t capacity>
bool writeAll (int fd, const FixedText<capacity>& text) noexcept
{
    return writeAll (fd, text.text(), text.size());
}

/** Copies what is waiting in the pipe to the report, turning each LF into CR LF, and ends the line with
    CR LF if the text came without one (a symbol cut short). */
bool copyFrameLine (int pipeOut, int fd) noexcept
{
    bool lineEnded = false;

    for (;;)
    {
        const auto count = ::read (pipeOut, scratch.chunk, sizeof (scratch.chunk));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        const char* start = scratch.chunk;
        const char* const end = scratch.chunk + count;

        for (const char* c = start; c < end; ++c)
        {
            if (*c == '\n')
            {
                if (! writeAll (fd, start, (size_t) (c - start)) || ! writeAll (fd, "\r\n", 2))
                    return false;

                start = c + 1;
            }
        }

        if (! writeAll (fd, start, (size_t) (end - start)))
            return false;

        lineEnded = end[-1] == '\n';
    }

    return lineEnded || writeAll (fd, "\r\n", 2);
}

/** One line per frame, each ending in CR LF. backtrace_symbols_fd is the symboliser that does not
    allocate, but it ends its lines with a bare LF; so each frame goes through a pipe and is copied into
    the report with its line end converted. Both pipe ends are non-blocking: a symbol too long for the
    pipe is cut short rather than blocking the writer. Without a pipe the section stays empty. */
bool writeFrames (int fd, void* const* frames, int count) noexcept
{
    int ends[2];

    if (::pipe (ends) != 0)
        return true;

    for (const auto end : ends)
        ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK | O_CLOEXEC);

    bool ok = true;

    for (int i = 0; i < count && ok; ++i)
    {
        ::backtrace_symbols_fd (frames + i, 1, ends[1]);
        ok = copyFrameLine (ends[0], fd);
    }

    ::close (ends[0]);
    ::close (ends[1]);
    return ok;
}

const FixedText<256>& siteLine (QSP::CrashReport::Site site) noexcept
{
    switch (site)
    {
        case QSP::CrashReport::Site::inPlugin: return reportTemplate.inPlugin;
        case QSP::CrashReport::Site::notInPlugin: return reportTemplate.notInPlugin;
        case QSP::CrashReport::Site::unknown: break;
    }

    return reportTemplate.siteUnknown;
}

bool writeContent (int fd, QSP::CrashReport::Site site, const QSP::CrashReport::Backtrace& backtrace) noexcept
{
    scratch.time.clear();
    appendIsoTime (scratch.time, localNow());

    return writeAll (fd, reportTemplate.beforeTime) && writeAll (fd, scratch.time)
           && writeAll (fd, reportTemplate.afterTime) && writeAll (fd, siteLine (site))
           && writeAll (fd, reportTemplate.backtraceHeading)
           && writeFrames (fd, backtrace.frames, backtrace.count)
           && (backtrace.complete || writeAll (fd, reportTemplate.walkStopped)) && writeAll (fd, "\r\n", 2);
}

/** "crash_<stamp>.log", or "crash_<stamp>_<n>.log" for the n-th report of the same second. */
void makeTargetName (PathText& target, const LocalTime& time, int n) noexcept
{
    target.clear();
    target.append (reportTemplate.folder);
    target.append ("/crash_");
    appendFileStamp (target, time);

    if (n > 1)
    {
        target.append ("_");
        target.appendNumber ((unsigned long) n);
    }

    target.append (".log");
}

enum class Publish
{
    done,
    nameTaken,
    failed
};

Publish outcomeOf (int result) noexcept
{
    if (result == 0)
        return Publish::done;

    return errno == EEXIST ? Publish::nameTaken : Publish::failed;
}

/** An unnamed file gets a name through its descriptor: /proc is the way for the unprivileged,
    AT_EMPTY_PATH the one for a process that may link any descriptor. */
Publish linkUnnamed (int fd, const char* target) noexcept
{
    if (::linkat (AT_FDCWD, scratch.descriptorPath.text(), AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0)
        return Publish::done;

    if (errno == EEXIST)
        return Publish::nameTaken;

   #if defined (__linux__)
    return outcomeOf (::linkat (fd, "", AT_FDCWD, target, AT_EMPTY_PATH));
   #else
    juce::ignoreUnused (fd);
    return Publish::failed;
   #endif
}

/** Gives a named temporary file the target name, only if no file has that name. */
Publish linkNamed (const char* temporary, const char* target) noexcept
{
    if (::link (temporary, target) == 0)
        return Publish::done;

    if (errno == EEXIST)
        return Publish::nameTaken;

   #if defined (__linux__)
    // File systems without hard links.
    return outcomeOf (::renameat2 (AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE));
   #else
    return Publish::failed;
   #endif
}

/** Publishes the finished file under the first free name of its second: a report of another crash in the
    same second, or anything planted at a name, is never replaced. */
void publish (int fd, bool named, const LocalTime& time) noexcept
{
    for (int n = 1; n <= maxReportsPerSecond; ++n)
    {
        makeTargetName (scratch.target, time, n);

        if (! scratch.target.isComplete())
            return;

        const auto result = named ? linkNamed (scratch.temporary.text(), scratch.target.text())
                                  : linkUnnamed (fd, scratch.target.text());

        if (result != Publish::nameTaken)
            return;
    }
}

unsigned long randomNumber() noexcept
{
    unsigned long value = 0;

   #if defined (__linux__)
    if (::getrandom (&value, sizeof (value), GRND_NONBLOCK) == (ssize_t) sizeof (value))
        return value;
   #endif

    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return ((unsigned long) now.tv_nsec * 2654435761ul) ^ ((unsigned long) ::getpid() << 32) ^ (unsigned long) now.tv_sec;
}

/** Creates the file the report is written into: unnamed where the file system allows, else under a
    random hidden name that did not exist. Never follows a link, never waits for a reader. */
int createReportFile (bool& named) noexcept
{
    constexpr int common = O_WRONLY | O_CLOEXEC | O_NONBLOCK;

   #if defined (__linux__)
    const int unnamed = ::open (reportTemplate.folder.text(), O_TMPFILE | common, 0600);

    if (unnamed >= 0)
    {
        named = false;
        scratch.descriptorPath.clear();
        scratch.descriptorPath.append ("/proc/self/fd/");
        scratch.descriptorPath.appendNumber ((unsigned long) unnamed);
        return unnamed;
    }
   #endif

    named = true;

    for (int attempt = 0; attempt < maxTemporaryNameAttempts; ++attempt)
    {
        scratch.temporary.clear();
        scratch.temporary.append (reportTemplate.folder);
        scratch.temporary.append ("/.crash_");
        scratch.temporary.appendHex (randomNumber());
        scratch.temporary.append (".tmp");

        if (! scratch.temporary.isComplete())
            return -1;

        const int fd = ::open (scratch.temporary.text(), O_CREAT | O_EXCL | O_NOFOLLOW | common, 0600);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}
} // namespace

namespace QSP::CrashReport
{
juce::File logFolder()
{
    const auto folder = productDataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Logs");
}

bool prepare()
{
    prepareTemplate (reportTemplate);

    // backtrace_symbols_fd may load libgcc's unwinder on first use, localtime_r reads the time-zone file.
    void* frame = nullptr;
    ::backtrace (&frame, 1);
    ::tzset();

    return reportTemplate.ready;
}

void write (Site site, const Backtrace& backtrace) noexcept
{
    if (! reportTemplate.ready)
        return;

    const auto fileTime = localNow();

    scratch.folder.clear();
    scratch.folder.append (reportTemplate.folder);
    createFolders (scratch.folder);

    bool named = false;
    const int fd = createReportFile (named);

    if (fd < 0)
        return;

    if (writeContent (fd, site, backtrace))
        publish (fd, named, fileTime);

    if (named)
        ::unlink (scratch.temporary.text());

    ::close (fd);
}
} // namespace QSP::CrashReport
