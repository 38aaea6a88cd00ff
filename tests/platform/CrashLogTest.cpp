// The crash report, end to end: a child process constructs processors and dies of a fatal signal, in its
// own temporary HOME, time zone and locale; the report it leaves is read back, and the way the child ended
// shows that the signal went on to the host's handler or the default action. The children are
// CrashChild.cpp, a host stand-in with the plug-in linked in, and CrashLoader.cpp, a host that loads the
// plug-in as a shared object.

#include "CrashChildHomes.h"
#include "platform/ProductInfo.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using namespace qsp::test;

struct CrashCase
{
    std::vector<std::string> command; // the child program and its arguments
    const char* timeZone; // POSIX rules, which need no zone files
    std::vector<std::string> localeEnvironment;
    const char* language;
    int signal; // the signal the child dies of
    const char* site; // the crash site the report names
};

constexpr auto inPlugin = "in the plug-in (its code is on the crashing thread's stack)";
constexpr auto notInPlugin = "not in the plug-in (its code is not on the crashing thread's stack)";

std::ostream& operator<< (std::ostream& out, const CrashCase& c)
{
    out << fs::path (c.command.front()).filename().string();
    for (size_t i = 1; i < c.command.size(); ++i)
        out << ' ' << fs::path (c.command[i]).filename().string();
    return out << ", TZ=" << c.timeZone;
}

/** The host stand-in crashing in one of its ways (see CrashChild.cpp) with this many processors. */
std::vector<std::string> crashChild (const char* how, int processors)
{
    return { QSP_CRASH_CHILD_PATH, how, std::to_string (processors) };
}

/** A host that loads the plug-in as a shared object and crashes in one of its ways (see CrashLoader.cpp). */
std::vector<std::string> crashLoader (const char* how) { return { QSP_CRASH_LOADER_PATH, QSP_CRASH_MODULE_PATH, how }; }

bool isReplacedVariable (const std::string& assignment)
{
    for (const auto* prefix : { "HOME=", "XDG_CONFIG_HOME=", "TZ=", "LANG=", "LANGUAGE=", "LC_" })
        if (assignment.rfind (prefix, 0) == 0)
            return true;

    return false;
}

/** Runs the crashing child with only the given home, time-zone and locale variables; returns its wait
    status. */
int runChildWith (std::vector<std::string> command, std::vector<std::string> ownEnvironment)
{
    std::vector<std::string> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! isReplacedVariable (*variable))
            environment.emplace_back (*variable);

    environment.insert (environment.end(), ownEnvironment.begin(), ownEnvironment.end());

    const auto pointers = [] (std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (auto& s : strings)
            result.push_back (s.data());
        result.push_back (nullptr);
        return result;
    };

    auto argv = pointers (command);
    auto envp = pointers (environment);

    pid_t pid = 0;
    if (posix_spawn (&pid, argv.front(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;

    // A child that hangs instead of dying (a handler waiting for ever) is stopped after a minute.
    int status = 0;
    for (int waited = 0; waited < 6000; ++waited)
    {
        const auto result = waitpid (pid, &status, WNOHANG);
        if (result == pid)
            return status;
        if (result < 0 && errno != EINTR)
            return -1;
        usleep (10'000);
    }

    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return -2;
}

/** Runs the crashing child with the given HOME and extra variables; returns its wait status. */
int runChild (std::vector<std::string> command, const fs::path& home, std::vector<std::string> extraEnvironment)
{
    extraEnvironment.push_back ("HOME=" + home.string());
    extraEnvironment.push_back ("XDG_CONFIG_HOME=" + (home / ".config").string());
    return runChildWith (std::move (command), std::move (extraEnvironment));
}

std::string describeStatus (int status)
{
    if (status == -1)
        return "could not start the child";
    if (status == -2)
        return "still running after a minute";
    if (WIFSIGNALED (status))
        return std::string ("killed by ") + strsignal (WTERMSIG (status));
    return "exited with " + std::to_string (WEXITSTATUS (status));
}

/** Index of the first LF without a CR before it, or CR without an LF after it; npos when all are CR LF. */
size_t firstBareLineBreak (const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return i;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return i;
    }

    return std::string::npos;
}

/** The lines of a text in which every line ends in CR LF. */
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;

    for (size_t start = 0; start < text.size();)
    {
        const auto end = text.find ("\r\n", start);
        lines.push_back (text.substr (start, end - start));
        start = end + 2;
    }

    return lines;
}

std::string memoryInMegabytes()
{
    struct sysinfo info {};
    sysinfo (&info);
    return std::to_string (((unsigned long long) info.totalram * info.mem_unit) >> 20);
}

/** Switches this process to another time zone, so that juce::Time reads and formats times as the child did. */
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const auto* current = std::getenv ("TZ"))
            previous = current;

        setenv ("TZ", zone, 1);
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
    }

private:
    std::optional<std::string> previous;
};

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P (CrashReport, OneCompleteReportAppearsInTheLogFolder)
{
    const auto& crash = GetParam();
    const auto home = freshChildHome();

    auto environment = crash.localeEnvironment;
    environment.push_back (std::string ("TZ=") + crash.timeZone);

    const auto before = juce::Time::getCurrentTime();
    const int status = runChild (crash.command, home, environment);
    const auto after = juce::Time::getCurrentTime();

    // The signal goes on to the default action, which ends the child with that very signal.
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == crash.signal) << describeStatus (status);

    const auto entries = entriesOf (logFolderOf (home));
    ASSERT_EQ (entries.size(), 1u) << "one report, no temporary file left, in " << logFolderOf (home);

    const auto name = entries.front().filename().string();
    std::smatch stamp;
    ASSERT_TRUE (std::regex_match (name, stamp, std::regex (R"(crash_(\d{4})-(\d{2})-(\d{2})_(\d{2})(\d{2})(\d{2})\.log)")))
        << name;

    const auto bytes = readBytes (entries.front());
    ASSERT_EQ (bytes.rfind ("=====", 0), 0u) << "the title comes first, without a byte-order mark";
    ASSERT_EQ (firstBareLineBreak (bytes), std::string::npos) << "every line ends in CR LF";
    ASSERT_GE (bytes.size(), 4u);
    ASSERT_EQ (bytes.substr (bytes.size() - 4), "\r\n\r\n") << "a final line break follows the last frame";

    const auto lines = linesOf (bytes.substr (0, bytes.size() - 2));
    ASSERT_GE (lines.size(), 12u) << bytes;

    const std::string version (QSP::versionString);
    const auto cpu = juce::SystemStats::getCpuModel() + " (" + juce::String (juce::SystemStats::getNumCpus())
                     + " logical cores)";
    const std::vector<std::string> facts {
        "===== Velmora Quellspan v" + version + " - Crash Log =====",
        "Plugin version: " + version,
        "JUCE version:   " + juce::SystemStats::getJUCEVersion().toStdString(),
        "OS:             " + juce::SystemStats::getOperatingSystemName().toStdString(),
        "CPU:            " + cpu.toStdString(),
        "Memory:         " + memoryInMegabytes() + " MB",
        "User language:  " + std::string (crash.language),
        "Crash site:     " + std::string (crash.site),
        "",
        "===== Stack backtrace =====",
    };
    EXPECT_EQ (lines[0], facts[0]);
    for (size_t i = 1; i < facts.size(); ++i)
        EXPECT_EQ (lines[i + 1], facts[i]) << "line " << i + 2;
    EXPECT_EQ (lines[3].rfind ("JUCE version:   JUCE v8.", 0), 0u) << lines[3];

    {
        const ScopedTimeZone zone (crash.timeZone);
        const std::string label ("Time:           ");
        ASSERT_EQ (lines[1].rfind (label, 0), 0u) << lines[1];

        const auto iso = lines[1].substr (label.size());
        const auto crashTime = juce::Time::fromISO8601 (iso);
        EXPECT_EQ (crashTime.toISO8601 (true).toStdString(), iso) << "written as juce::Time writes it";
        EXPECT_GE (crashTime, before) << iso;
        EXPECT_LE (crashTime, after) << iso;

        const auto field = [&stamp] (size_t i) { return std::stoi (stamp[i].str()); };
        const juce::Time nameTime (field (1), field (2) - 1, field (3), field (4), field (5), field (6), 0, true);
        EXPECT_LE (nameTime, crashTime) << name << " is the local time read just before the Time line";
        EXPECT_GE (nameTime.toMilliseconds(), before.toMilliseconds() / 1000 * 1000) << name;
    }

    const std::vector<std::string> frames (lines.begin() + 11, lines.end());
    EXPECT_GE (frames.size(), 1u);
    EXPECT_LE (frames.size(), 128u);

    const std::regex frameLine (R"(.+\[0x[0-9a-f]+\])");
    const auto program = fs::path (crash.command.front()).filename().string();
    bool framesOfTheChild = false;

    for (const auto& frame : frames)
    {
        EXPECT_TRUE (std::regex_match (frame, frameLine)) << "frame text as backtrace_symbols gives it: " << frame;
        framesOfTheChild = framesOfTheChild || frame.find (program) != std::string::npos;
    }

    EXPECT_TRUE (framesOfTheChild) << "the backtrace is that of the crashed " << program;
}

INSTANTIATE_TEST_SUITE_P (
    SignalsInstancesZonesLocales, CrashReport,
    ::testing::Values (
        CrashCase { crashChild ("segv", 1), "UTC0", { "LANG=de_DE.UTF-8" }, "de", SIGSEGV, inPlugin },
        CrashCase { crashChild ("abort", 1), "IST-5:30", { "LANG=C.UTF-8" }, "", SIGABRT, inPlugin },
        CrashCase { crashChild ("segv-on-thread", 1), "NST3:30", { "LANG=pt_BR" }, "pt", SIGSEGV, inPlugin },
        CrashCase { crashChild ("segv", 2), "CET-1", { "LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8@euro" }, "fr",
                    SIGSEGV, inPlugin },
        CrashCase { crashChild ("abort", 2), "PST8", { "LANG=de_DE.UTF-8", "LC_ALL=it_IT.UTF-8" }, "it", SIGABRT,
                    inPlugin },
        CrashCase { crashChild ("abort", 1), "UTC0", {}, "", SIGABRT, inPlugin },
        CrashCase { crashChild ("segv-on-two-threads", 1), "UTC0", { "LANG=en_US.UTF-8" }, "en", SIGSEGV, inPlugin },
        CrashCase { crashLoader ("after-unload"), "UTC0", { "LANG=nl_NL.UTF-8" }, "nl", SIGSEGV, notInPlugin },
        CrashCase { crashLoader ("abort-after-unload"), "UTC0", {}, "", SIGABRT, notInPlugin },
        CrashCase { crashLoader ("inside-plugin"), "UTC0", {}, "", SIGSEGV, inPlugin }));

TEST (CrashReportFailure, AnUnwritableFolderIsSkippedSilentlyAndTheProcessStillDies)
{
    // A HOME that is a plain file: no folder can be created below it.
    const auto home = freshChildHome() / "not-a-folder";
    std::ofstream (home) << "x";

    const int status = runChild (crashChild ("segv", 1), home, {});

    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << describeStatus (status);
    EXPECT_TRUE (fs::is_regular_file (home));
    EXPECT_EQ (readBytes (home), "x");
}
TEST (CrashReportChaining, TheHostsOwnHandlerTakesACrashInHostCodeWithoutAReport)
{
    // The host installed its handler before it loaded the plug-in, which put its own in front; the plug-in
    // is gone when the host crashes in its own code.
    const auto home = freshChildHome();
    const int status = runChild (crashLoader ("own-handler"), home, { "TZ=UTC0" });

    ASSERT_TRUE (WIFEXITED (status)) << describeStatus (status);
    EXPECT_EQ (WEXITSTATUS (status), 42) << "the host's handler ran, and saw the real fault and its address";
    EXPECT_TRUE (entriesOf (logFolderOf (home)).empty());
}

/** The report names of the seconds from one before now to thirty after, in UTC. */
std::vector<std::string> stampsAroundNow()
{
    std::vector<std::string> stamps;
    const auto now = juce::Time::getCurrentTime().toMilliseconds() / 1000;

    for (int64_t second = now - 1; second <= now + 30; ++second)
    {
        const auto t = (time_t) second;
        std::tm fields {};
        gmtime_r (&t, &fields);
        char stamp[32];
        std::strftime (stamp, sizeof (stamp), "%Y-%m-%d_%H%M%S", &fields);
        stamps.emplace_back (stamp);
    }

    return stamps;
}

TEST (CrashReportChaining, ASecondReportInTheSameSecondTakesTheNextNameAndReplacesNothing)
{
    // Reports of an earlier crash already hold the names of the seconds around this one (the child's clock
    // is UTC), as after a crash of another process a moment ago.
    const auto home = freshChildHome();
    const auto folder = logFolderOf (home);
    fs::create_directories (folder);

    std::vector<fs::path> earlier;

    for (const auto& stamp : stampsAroundNow())
    {
        earlier.push_back (folder / ("crash_" + stamp + ".log"));
        std::ofstream (earlier.back(), std::ios::binary) << "an earlier report";
    }

    const int status = runChild (crashChild ("segv", 1), home, { "TZ=UTC0" });
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << describeStatus (status);

    for (const auto& file : earlier)
        EXPECT_EQ (readBytes (file), "an earlier report") << file;

    std::vector<std::string> added;
    for (const auto& entry : entriesOf (folder))
        if (std::find (earlier.begin(), earlier.end(), entry) == earlier.end())
            added.push_back (entry.filename().string());

    ASSERT_EQ (added.size(), 1u) << "one new report, no temporary file left";
    EXPECT_TRUE (std::regex_match (added.front(), std::regex (R"(crash_\d{4}-\d{2}-\d{2}_\d{6}_2\.log)")))
        << added.front();
    EXPECT_EQ (readBytes (folder / added.front()).rfind ("===== Velmora Quellspan", 0), 0u);
}
TEST (CrashReportFiles, APlantedLinkOrFifoIsNeverOpenedFollowedOrReplaced)
{
    // A link to a file of the user's at every first name, a FIFO at every second one: the report must
    // neither write through the link nor block on the FIFO, and takes the third name.
    const auto home = freshChildHome();
    const auto folder = logFolderOf (home);
    fs::create_directories (folder);
    const auto victim = home / "precious.txt";
    std::ofstream (victim) << "precious";

    std::vector<fs::path> planted;
    for (const auto& stamp : stampsAroundNow())
    {
        planted.push_back (folder / ("crash_" + stamp + ".log"));
        fs::create_symlink (victim, planted.back());
        planted.push_back (folder / ("crash_" + stamp + "_2.log"));
        ASSERT_EQ (mkfifo (planted.back().c_str(), 0600), 0);
    }

    const int status = runChild (crashChild ("segv", 1), home, { "TZ=UTC0" });
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << describeStatus (status);
    EXPECT_EQ (readBytes (victim), "precious");

    std::vector<fs::path> added;
    for (const auto& entry : entriesOf (folder))
        if (std::find (planted.begin(), planted.end(), entry) == planted.end())
            added.push_back (entry);

    ASSERT_EQ (added.size(), 1u) << "one new report, no temporary file left";
    EXPECT_TRUE (std::regex_match (added.front().filename().string(), std::regex (R"(crash_\d{4}-\d{2}-\d{2}_\d{6}_3\.log)")))
        << added.front();
    EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (added.front())));
    EXPECT_EQ (fs::status (added.front()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ (readBytes (added.front()).rfind ("===== Velmora Quellspan", 0), 0u);
}

TEST (CrashReportFiles, WithoutAUsableHomeNoFolderIsMadeAndTheProcessStillDies)
{
    // An empty HOME would put the folder at the file-system root, a relative one below the working folder.
    const auto rootFolder = fs::path ("/.config/Velmora/Quellspan/Logs");
    const bool rootFolderExisted = fs::exists (rootFolder);
    const auto before = rootFolderExisted ? entriesOf (rootFolder).size() : 0u;

    for (const auto* home : { "", "relative-home" })
    {
        const int status = runChildWith (crashChild ("segv", 1), { std::string ("HOME=") + home, "TZ=UTC0" });
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << describeStatus (status);
    }

    EXPECT_FALSE (fs::exists ("relative-home")) << "below " << fs::current_path();
    EXPECT_EQ (fs::exists (rootFolder), rootFolderExisted);
    if (rootFolderExisted)
    {
        EXPECT_EQ (entriesOf (rootFolder).size(), before);
    }
}
} // namespace
