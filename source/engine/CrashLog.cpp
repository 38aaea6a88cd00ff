#include "engine/CrashLog.h"
#include "Quellspan.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined (__linux__)
 #include <link.h>
#endif

// Everything that cannot change while the process lives (folder, version, machine facts, where our code
// lies) is gathered and formatted when the handler is installed. The handler itself runs after a fatal
// signal, possibly with the heap or a lock of the C library broken, so it only formats numbers into static
// fixed-size buffers and uses system calls (clock_gettime, mkdir, open, write, link, rename, unlink, pipe,
// read, nanosleep, sigaction, raise), localtime_r (see localNow), and backtrace and backtrace_symbols_fd,
// which do not allocate once libgcc's unwinder is loaded.
//
// The process belongs to the host: the handler is chained, never a replacement. The dispositions found at
// installation are kept per signal; after the report the signal's previous disposition is put back and the
// signal delivered again, so the host's own handler runs, or the default action ends the process with the
// original signal (and its core dump).

namespace
{
constexpr int maxFrames = 128;
constexpr size_t maxPathBytes = 4096;
constexpr int labelWidth = 16;
constexpr int maxReportsPerSecond = 99;

/** The signals the handler is installed for. */
constexpr int fatalSignals[] { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr size_t numFatalSignals = std::size (fatalSignals);

/** Text in a fixed array, appended to inside the signal handler: it never allocates and remembers whether
    anything had to be cut off, so that a truncated path is never used. */
template <size_t capacity>
class FixedText
{
public:
    void clear() noexcept
    {
        length = 0;
        truncated = false;
        data[0] = 0;
    }

    void append (const char* text, size_t count) noexcept
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (length + 1 >= capacity)
            {
                truncated = true;
                break;
            }

            data[length++] = text[i];
        }

        data[length] = 0;
    }

    void append (const char* text) noexcept { append (text, std::strlen (text)); }

    template <size_t otherCapacity>
    void append (const FixedText<otherCapacity>& other) noexcept
    {
        append (other.text(), other.size());
        truncated = truncated || ! other.isComplete();
    }

    /** Appends a decimal number, padded with leading zeros to at least minDigits digits. */
    void appendNumber (unsigned long value, int minDigits = 1) noexcept
    {
        char digits[24];
        int count = 0;

        do
        {
            digits[count++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value > 0);

        while (count < minDigits && count < (int) sizeof (digits))
            digits[count++] = '0';

        while (count > 0)
            append (&digits[--count], 1);
    }

    const char* text() const noexcept { return data; }
    char* editableText() noexcept { return data; }
    size_t size() const noexcept { return length; }
    bool isComplete() const noexcept { return ! truncated; }

private:
    char data[capacity] {};
    size_t length = 0;
    bool truncated = false;
};

using PathText = FixedText<maxPathBytes>;

/** The parts of the report known at install time, already with CR LF line ends. */
struct ReportTemplate
{
    PathText folder;
    FixedText<512> beforeTime; // the title line and the "Time:" label
    FixedText<4096> afterTime; // the fixed facts, up to the crash site
    FixedText<256> inPlugin, notInPlugin, siteUnknown; // the crash site lines
    FixedText<128> backtraceHeading;
    bool ready = false;
};

/** The address ranges of our own executable code (this shared object's, or the executable's when the
    code is linked into one), to tell a crash in the plug-in from one in the host. */
struct OwnCode
{
    struct Range
    {
        std::uintptr_t start = 0, end = 0;
    };

    std::array<Range, 16> ranges {};
    size_t count = 0;

    bool contains (const void* address) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t> (address);

        for (size_t i = 0; i < count; ++i)
            if (a >= ranges[i].start && a < ranges[i].end)
                return true;

        return false;
    }
};

/** Working storage of the one thread that writes the report (see claimWriter). */
struct WriterScratch
{
    PathText folder, target, temporary;
    FixedText<64> time;
    char chunk[1024];
    void* frames[maxFrames];
};

/** The dispositions the handler was installed over, one per entry of fatalSignals. */
struct PreviousActions
{
    std::array<struct sigaction, numFatalSignals> actions {};
};

ReportTemplate reportTemplate;
OwnCode ownCode;
WriterScratch scratch;
PreviousActions previous;

std::atomic<pthread_t> writerThread {};
std::atomic<bool> reportDone { false };
static_assert (std::atomic<pthread_t>::is_always_lock_free, "the crash handler needs a lock-free claim");
static_assert (std::atomic<bool>::is_always_lock_free, "the crash handler needs a lock-free flag");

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

    report.folder.clear();
    report.folder.append (QSP::CrashLog::logFolder().getFullPathName().toRawUTF8());

    report.ready = report.folder.size() > 1 && report.folder.isComplete() && report.beforeTime.isComplete()
                   && report.afterTime.isComplete() && report.inPlugin.isComplete()
                   && report.notInPlugin.isComplete() && report.siteUnknown.isComplete()
                   && report.backtraceHeading.isComplete();
}

#if defined (__linux__)
/** Notes the executable segments of the loaded object that holds this code. */
int addOwnSegments (dl_phdr_info* info, size_t, void* data)
{
    auto& code = *static_cast<OwnCode*> (data);
    const auto here = reinterpret_cast<std::uintptr_t> (&addOwnSegments);
    bool holdsThisCode = false;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& segment = info->dlpi_phdr[i];
        const auto start = (std::uintptr_t) info->dlpi_addr + (std::uintptr_t) segment.p_vaddr;

        if (segment.p_type == PT_LOAD && here >= start && here < start + segment.p_memsz)
            holdsThisCode = true;
    }

    if (! holdsThisCode)
        return 0;

    for (int i = 0; i < info->dlpi_phnum && code.count < code.ranges.size(); ++i)
    {
        const auto& segment = info->dlpi_phdr[i];

        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
        {
            const auto start = (std::uintptr_t) info->dlpi_addr + (std::uintptr_t) segment.p_vaddr;
            code.ranges[code.count++] = { start, start + segment.p_memsz };
        }
    }

    return 1;
}

#endif

/** Elsewhere the ranges stay empty and the crash site is reported as unknown. */
void findOwnCode (OwnCode& code)
{
    code.count = 0;
   #if defined (__linux__)
    ::dl_iterate_phdr (addOwnSegments, &code);
   #endif
}

/** Loads what the handler needs lazily elsewhere: backtrace loads libgcc's unwinder on its first call,
    localtime_r reads the time-zone file. */
void warmUpHandlerDependencies()
{
    void* frame = nullptr;
    ::backtrace (&frame, 1);
    ::tzset();
}

/** The handler stays installed after the last instance is gone, so the code it points to must stay mapped
    even when the host unloads the plug-in (hosts do after a scan): this pins our own shared object. In an
    executable, or when already pinned, it changes nothing. */
void keepCodeLoaded()
{
    Dl_info info {};

    if (::dladdr (&reportTemplate, &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

//==============================================================================
// From here on, the code runs inside the signal handler.

enum class Claim
{
    writer,      // this thread writes the report
    otherThread, // another thread wrote, or is still writing after about five seconds
    reentered    // this thread already wrote: a crash inside the writer, or the chain led back here
};

/** Lets one thread write the report. Another thread crashing meanwhile waits until the writer is done
    (whose signal then ends the process), but gives up after about five seconds so that a stuck writer
    cannot hang the host. (pthread_self only reads the thread pointer, on glibc and on macOS alike.) */
Claim claimWriter() noexcept
{
    const auto self = ::pthread_self();
    auto owner = pthread_t {};

    if (writerThread.compare_exchange_strong (owner, self))
        return Claim::writer;

    if (::pthread_equal (owner, self) != 0)
        return Claim::reentered;

    const timespec step { 0, 10'000'000 };

    for (int i = 0; i < 500 && ! reportDone.load(); ++i)
        ::nanosleep (&step, nullptr);

    return Claim::otherThread;
}

struct LocalTime
{
    std::tm fields {};
    unsigned long millis = 0;
};

/** The local time now, all date fields zero when the conversion fails. localtime_r is not on the
    async-signal-safe list because glibc guards the time-zone state with a lock; the zone was loaded at
    install time, so here it neither reads files nor allocates. Another thread holding that lock keeps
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

/** mkdir -p, on a copy of the path it may cut temporarily. Failures show up when the file is opened. */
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
bool writeBacktrace (int fd, void* const* frames, int count) noexcept
{
    int ends[2];

    if (::pipe (ends) != 0)
        return true;

    for (const auto end : ends)
        ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK);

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

/** Which crash site line fits the frames: the first frames are the handler's own (ours), up to the
    kernel's signal trampoline; whatever follows is the stack of the code that crashed. */
const FixedText<256>& crashSiteLine (void* const* frames, int count) noexcept
{
    int i = 0;

    while (i < count && ownCode.contains (frames[i]))
        ++i;

    if (ownCode.count == 0 || i >= count)
        return reportTemplate.siteUnknown;

    for (; i < count; ++i)
        if (ownCode.contains (frames[i]))
            return reportTemplate.inPlugin;

    return reportTemplate.notInPlugin;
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

/** Gives the finished temporary file the target name, only if no file has that name: a report of another
    crash in the same second is never replaced. */
Publish publishAs (const char* temporary, const char* target) noexcept
{
    if (::link (temporary, target) == 0)
        return Publish::done;

    if (errno == EEXIST)
        return Publish::nameTaken;

   #if defined (__linux__)
    // File systems without hard links.
    if (::renameat2 (AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return Publish::done;

    if (errno == EEXIST)
        return Publish::nameTaken;
   #endif

    return Publish::failed;
}

/** Writes the report into a hidden temporary file next to the target and then gives it the first free
    name of that second, so that a report is either complete or absent and never replaces another. Every
    failure is swallowed: the signal goes on to end the process anyway. */
void writeReport() noexcept
{
    if (! reportTemplate.ready)
        return;

    // Taken first, so that the frames of this writer are not mixed into it.
    const int frameCount = ::backtrace (scratch.frames, maxFrames);

    const auto fileTime = localNow();

    scratch.folder.clear();
    scratch.folder.append (reportTemplate.folder);
    createFolders (scratch.folder);

    scratch.temporary.clear();
    scratch.temporary.append (reportTemplate.folder);
    scratch.temporary.append ("/.crash_");
    appendFileStamp (scratch.temporary, fileTime);
    scratch.temporary.append ("_temp");
    scratch.temporary.appendNumber ((unsigned long) ::getpid());
    scratch.temporary.append (".log");

    scratch.time.clear();
    appendIsoTime (scratch.time, localNow());

    if (! scratch.temporary.isComplete())
        return;

    const int fd = ::open (scratch.temporary.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    bool ok = writeAll (fd, reportTemplate.beforeTime) && writeAll (fd, scratch.time)
              && writeAll (fd, reportTemplate.afterTime)
              && writeAll (fd, crashSiteLine (scratch.frames, frameCount))
              && writeAll (fd, reportTemplate.backtraceHeading)
              && writeBacktrace (fd, scratch.frames, frameCount) && writeAll (fd, "\r\n", 2);

    ok = ::close (fd) == 0 && ok;

    for (int n = 1; ok && n <= maxReportsPerSecond; ++n)
    {
        makeTargetName (scratch.target, fileTime, n);

        if (! scratch.target.isComplete())
            break;

        const auto result = publishAs (scratch.temporary.text(), scratch.target.text());

        if (result != Publish::nameTaken)
            break;
    }

    ::unlink (scratch.temporary.text());
}

int indexOfSignal (int signalNumber) noexcept
{
    for (size_t i = 0; i < numFatalSignals; ++i)
        if (fatalSignals[i] == signalNumber)
            return (int) i;

    return -1;
}

/** Puts back the disposition the handler was installed over (or the default one) and has the signal
    delivered to it: a fault comes again by itself when the faulting instruction runs again on return, with
    its own details; a signal that was sent (abort, kill) is sent again, and arrives on return. */
void passOn (int signalNumber, const siginfo_t* info, bool toDefault) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset (&action.sa_mask);

    const auto index = indexOfSignal (signalNumber);

    if (! toDefault && index >= 0)
        action = previous.actions[(size_t) index];

    ::sigaction (signalNumber, &action, nullptr);

    if (info == nullptr || info->si_code <= 0)
        ::raise (signalNumber);
}

void handleFatalSignal (int signalNumber, siginfo_t* info, void*)
{
    const auto savedErrno = errno;
    const auto claim = claimWriter();

    if (claim == Claim::writer)
    {
        writeReport();
        reportDone.store (true);
    }

    // A second visit on the same thread means a crash in the writer, or a previous handler that led
    // back here: the default action ends it, rather than going round again.
    passOn (signalNumber, info, claim == Claim::reentered);
    errno = savedErrno;
}

bool isOurHandler (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleFatalSignal;
}

/** Installs the handler for each fatal signal whose current disposition is not already ours, remembering
    that disposition (with its flags and mask) to pass the signal on to. */
void installHandlers()
{
    for (size_t i = 0; i < numFatalSignals; ++i)
    {
        struct sigaction current {};

        if (::sigaction (fatalSignals[i], nullptr, &current) != 0 || isOurHandler (current))
            continue;

        previous.actions[i] = current;

        struct sigaction ours {};
        ours.sa_sigaction = handleFatalSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset (&ours.sa_mask);
        ::sigaction (fatalSignals[i], &ours, nullptr);
    }
}
} // namespace

namespace QSP::CrashLog
{
juce::File logFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velmora")
        .getChildFile ("Quellspan")
        .getChildFile ("Logs");
}

void install()
{
    // Hosts may construct instances on several threads at once; the template must be complete before the
    // handler can read it, and it is never rewritten once a handler might be running.
    static std::mutex installLock;
    static bool prepared = false;
    const std::scoped_lock lock (installLock);

    if (! prepared)
    {
        prepareTemplate (reportTemplate);
        findOwnCode (ownCode);
        warmUpHandlerDependencies();
        keepCodeLoaded();
        prepared = true;
    }

    installHandlers();
}
} // namespace QSP::CrashLog
