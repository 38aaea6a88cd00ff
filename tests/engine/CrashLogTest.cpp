// The crash report, end to end: a child process constructs processors and dies of a fatal signal, in its
// own temporary HOME, time zone and locale; the report it leaves is read back. The children are
// CrashChild.cpp, a host stand-in, and CrashLoader.cpp, a host that unloads the plug-in before it crashes.

#include "Quellspan.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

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
#include <sys/sysinfo.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct CrashCase
{
    std::vector<std::string> command; // the child program and its arguments
    const char* timeZone; // POSIX rules, which need no zone files
    std::vector<std::string> localeEnvironment;
    const char* language;
};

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

/** A host that loads the plug-in as a shared object, constructs and destroys a processor, unloads the
    plug-in and then crashes. */
std::vector<std::string> crashAfterUnload() { return { QSP_CRASH_LOADER_PATH, QSP_CRASH_MODULE_PATH }; }

bool isReplacedVariable (const std::string& assignment)
{
    for (const auto* prefix : { "HOME=", "XDG_CONFIG_HOME=", "TZ=", "LANG=", "LANGUAGE=", "LC_" })
        if (assignment.rfind (prefix, 0) == 0)
            return true;

    return false;
}

/** Runs the crashing child with the given HOME and extra variables; returns its wait status. */
int runChild (std::vector<std::string> command, const fs::path& home, std::vector<std::string> extraEnvironment)
{
    std::vector<std::string> environment;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! isReplacedVariable (*variable))
            environment.emplace_back (*variable);

    environment.push_back ("HOME=" + home.string());
    environment.push_back ("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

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

    int status = 0;
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return status;
}

std::string describeStatus (int status)
{
    if (status == -1)
        return "could not start the child";
    if (WIFSIGNALED (status))
        return std::string ("killed by ") + strsignal (WTERMSIG (status));
    return "exited with " + std::to_string (WEXITSTATUS (status));
}

/** A fresh, empty HOME for one child, inside this test binary's own temporary HOME. */
fs::path freshHome()
{
    static int counter = 0;
    const auto home = fs::path (std::getenv ("HOME")) / ("child-" + std::to_string (++counter));
    fs::create_directories (home);
    return home;
}

fs::path logFolderOf (const fs::path& home) { return home / ".config" / "Velmora" / "Quellspan" / "Logs"; }

std::vector<fs::path> entriesOf (const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator (folder, ignored))
        entries.push_back (entry.path());
    return entries;
}

std::string readBytes (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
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
    const auto home = freshHome();

    auto environment = crash.localeEnvironment;
    environment.push_back (std::string ("TZ=") + crash.timeZone);

    const auto before = juce::Time::getCurrentTime();
    const int status = runChild (crash.command, home, environment);
    const auto after = juce::Time::getCurrentTime();

    // JUCE's crash facility kills the process with SIGKILL once the writer has returned.
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << describeStatus (status);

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
    ASSERT_GE (lines.size(), 11u) << bytes;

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

    const std::vector<std::string> frames (lines.begin() + 10, lines.end());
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
        CrashCase { crashChild ("segv", 1), "UTC0", { "LANG=de_DE.UTF-8" }, "de" },
        CrashCase { crashChild ("abort", 1), "IST-5:30", { "LANG=C.UTF-8" }, "" },
        CrashCase { crashChild ("segv-on-thread", 1), "NST3:30", { "LANG=pt_BR" }, "pt" },
        CrashCase { crashChild ("segv", 2), "CET-1", { "LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8@euro" }, "fr" },
        CrashCase { crashChild ("abort", 2), "PST8", { "LANG=de_DE.UTF-8", "LC_ALL=it_IT.UTF-8" }, "it" },
        CrashCase { crashChild ("abort", 1), "UTC0", {}, "" },
        CrashCase { crashChild ("segv-on-two-threads", 1), "UTC0", { "LANG=en_US.UTF-8" }, "en" },
        CrashCase { crashAfterUnload(), "UTC0", { "LANG=nl_NL.UTF-8" }, "nl" }));

TEST (CrashReportFailure, AnUnwritableFolderIsSkippedSilentlyAndTheProcessStillDies)
{
    // A HOME that is a plain file: no folder can be created below it.
    const auto home = freshHome() / "not-a-folder";
    std::ofstream (home) << "x";

    const int status = runChild (crashChild ("segv", 1), home, {});

    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << describeStatus (status);
    EXPECT_TRUE (fs::is_regular_file (home));
    EXPECT_EQ (readBytes (home), "x");
}
} // namespace
