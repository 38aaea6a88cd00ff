// The crash handler in a host process, through the built plug-ins: each case runs qsp_crash_host
// (CrashHost.cpp), which loads one or more copies of the plug-in and then crashes or faults in one way, in
// its own HOME; the way it ended and the reports it left are checked.

#include "ChildProcesses.h"
#include "CrashChildHomes.h"
#include "HostTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace qsp::test;
using namespace qsp::test::host;

constexpr auto inPlugin = "Crash site:     in the plug-in (its code is on the crashing thread's stack)";
constexpr auto notInPlugin = "Crash site:     not in the plug-in (its code is not on the crashing thread's stack)";
constexpr auto unknownSite = "Crash site:     unknown (no backtrace)";
constexpr auto walkStopped = "(the stack could not be read beyond this frame)";

/** How a child ended: an exit code, or the signal that killed it. */
struct Ending
{
    int exitCode = -1;
    int signal = 0;
};

Ending exitsWith (int code) { return { code, 0 }; }
Ending killedBy (int signal) { return { -1, signal }; }

struct CrashCase
{
    const char* handler; // the host's own handler: "own", "none", "strict" or "reporter" (see CrashHost.cpp)
    const char* how;
    std::vector<const char*> copies; // "vst3", "vst3-copy" (the bundle copied elsewhere), "lv2"
    Ending ending;
    int reports;
    const char* site; // the one report's crash site line
    bool walkComplete = true;
};

std::ostream& operator<< (std::ostream& out, const CrashCase& c)
{
    out << c.handler << ' ' << c.how;
    for (const auto* copy : c.copies)
        out << ' ' << copy;
    return out;
}

fs::path testHome() { return fs::path (std::getenv ("HOME")); }

/** The VST3 bundle copied to another folder once, as a second installation of the product is. */
fs::path secondVst3Copy()
{
    static const auto copy = []
    {
        const fs::path original (QSP_VST3_BUNDLE);
        const auto target = testHome() / "second-installation" / original.filename();
        fs::create_directories (target.parent_path());
        fs::copy (original, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return target;
    }();
    return copy;
}

std::string pluginArgument (const std::string& copy)
{
    if (copy == "vst3")
        return std::string ("vst3:") + QSP_VST3_BUNDLE;
    if (copy == "vst3-copy")
        return "vst3:" + secondVst3Copy().string();
    return std::string ("lv2:") + QSP_LV2_BUNDLE;
}

std::string describe (const std::optional<int>& status)
{
    if (! status)
        return "still running after a minute";
    if (WIFSIGNALED (*status))
        return std::string ("killed by ") + strsignal (WTERMSIG (*status));
    return "exited with " + std::to_string (WEXITSTATUS (*status));
}

bool endedAs (const std::optional<int>& status, const Ending& expected)
{
    if (! status)
        return false;
    if (expected.signal != 0)
        return WIFSIGNALED (*status) && WTERMSIG (*status) == expected.signal;
    return WIFEXITED (*status) && WEXITSTATUS (*status) == expected.exitCode;
}

class CrashInHost : public ::testing::TestWithParam<CrashCase> {};

TEST_P (CrashInHost, EndsAsTheHostExpectsWithOneReportOnlyWhenItIsOurs)
{
    const auto& c = GetParam();
    const auto home = freshChildHome();

    std::vector<std::string> args { QSP_CRASH_HOST, c.handler, c.how };
    for (const auto* copy : c.copies)
        args.push_back (pluginArgument (copy));

    Child child (args,
                 environmentWith ({ "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                    "TZ=UTC0" }),
                 juce::File ((home / "output.txt").string()));
    ASSERT_TRUE (child.started());

    const auto status = child.waitFor (std::chrono::minutes (1));
    const auto output = readBytes (home / "output.txt");
    const char* expected = c.ending.signal != 0 ? strsignal (c.ending.signal) : "";
    EXPECT_TRUE (endedAs (status, c.ending)) << describe (status) << ", expected " << expected << " "
                                              << c.ending.exitCode << "\n" << output;

    const auto reports = entriesOf (logFolderOf (home));
    ASSERT_EQ ((int) reports.size(), c.reports) << "reports (and nothing else) in " << logFolderOf (home);

    if (c.reports != 1)
        return;

    EXPECT_TRUE (std::regex_match (reports.front().filename().string(),
                                   std::regex (R"(crash_\d{4}-\d{2}-\d{2}_\d{6}\.log)")))
        << reports.front();
    EXPECT_EQ (fs::status (reports.front()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const auto text = readBytes (reports.front());
    EXPECT_NE (text.find (std::string (c.site) + "\r\n"), std::string::npos) << text;
    EXPECT_EQ (text.find (walkStopped) == std::string::npos, c.walkComplete) << text;
}

const auto sigsegv = killedBy (SIGSEGV);
const auto fromHostHandler = exitsWith (42);

// The issue behind most of these: every copy of the product (the VST3 and the LV2, a second installed
// VST3) and every new instance must leave one handler in front of the host's, never two that lead to each
// other with the host's handler forgotten.
INSTANTIATE_TEST_SUITE_P (
    CopiesAndCrashes, CrashInHost,
    ::testing::Values (
        // A fault in the host's code goes to the host's handler, with no report of ours.
        CrashCase { "own", "host", { "vst3" }, fromHostHandler, 0, nullptr },
        CrashCase { "own", "host", { "vst3", "lv2", "vst3" }, fromHostHandler, 0, nullptr },
        CrashCase { "own", "host", { "vst3", "vst3-copy", "vst3" }, fromHostHandler, 0, nullptr },
        // The host's one-shot handler runs as the kernel would have run it (reset, mask, alternate stack).
        CrashCase { "strict", "host", { "vst3", "lv2" }, fromHostHandler, 0, nullptr },
        CrashCase { "strict", "plugin", { "vst3", "lv2" }, fromHostHandler, 1, inPlugin },
        // Another vendor's reporter in front that chains back to the product's handler: each runs once.
        CrashCase { "reporter", "host", { "vst3", "lv2" }, fromHostHandler, 0, nullptr },
        CrashCase { "reporter", "plugin", { "lv2", "vst3" }, fromHostHandler, 1, inPlugin },
        // A fault in the product's code (of any copy) writes one report, then the host's handler runs.
        CrashCase { "own", "plugin", { "vst3", "lv2", "vst3" }, fromHostHandler, 1, inPlugin },
        CrashCase { "own", "plugin", { "vst3", "lv2" }, fromHostHandler, 1, inPlugin },
        CrashCase { "own", "plugin-thread", { "lv2", "vst3-copy", "vst3" }, fromHostHandler, 1, inPlugin },
        // Nothing else handles the signal: one report, then the default action.
        CrashCase { "none", "host", { "vst3", "lv2" }, sigsegv, 1, notInPlugin },
        CrashCase { "none", "plugin", { "lv2", "vst3" }, sigsegv, 1, inPlugin },
        // Stacks no unwinder can walk: the walk stops, everything else still happens.
        CrashCase { "own", "unmapped", { "vst3", "lv2" }, fromHostHandler, 0, nullptr },
        CrashCase { "none", "unmapped", { "vst3", "lv2" }, sigsegv, 1, unknownSite, false },
        CrashCase { "own", "smashed-stack", { "vst3", "lv2" }, fromHostHandler, 0, nullptr },
        CrashCase { "none", "smashed-stack", { "vst3", "lv2" }, sigsegv, 1, unknownSite, false },
        // SIGSYS is never swallowed: raised again, or answered by the host.
        CrashCase { "none", "sigsys", { "vst3", "lv2" }, killedBy (SIGSYS), 1, notInPlugin },
        CrashCase { "own", "sigsys", { "vst3", "lv2" }, fromHostHandler, 0, nullptr },
        CrashCase { "none", "seccomp", { "vst3", "lv2" }, killedBy (SIGSYS), 1, notInPlugin },
        CrashCase { "own", "seccomp", { "vst3", "lv2" }, exitsWith (0), 0, nullptr },
        // Faults the host handles itself crash nothing, and leave nothing behind that changes a later one.
        CrashCase { "own", "fixup", { "vst3", "lv2" }, exitsWith (0), 0, nullptr },
        CrashCase { "own", "longjmp", { "vst3", "lv2" }, fromHostHandler, 1, inPlugin }));

TEST (TwoLv2Copies, AWindowShowsOnlyAnInstanceOfItsOwnCopyAndClosingItLeavesTheHostRunning)
{
    // The bundle and a copy in ~/.lv2: lilv takes the plug-in from one copy and, in some processes, the
    // window from the other (which one varies from process to process, so a few hosts are started).
    const auto home = freshChildHome();
    VirtualDisplay display (juce::File ((home / "xvfb.txt").string()));
    ASSERT_TRUE (display.ready());

    const fs::path bundle (QSP_LV2_BUNDLE);
    fs::create_directories (home / ".lv2");
    fs::copy (bundle, home / ".lv2" / bundle.filename(), fs::copy_options::recursive);

    std::set<std::string> shown;
    for (int run = 0; run < 16 && shown.size() < 2; ++run)
    {
        Child host ({ QSP_CRASH_HOST, "none", "lv2-windows", "lv2:" + bundle.string() },
                    environmentWith ({ "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "DISPLAY=" + display.display().toStdString() }),
                    juce::File ((home / "output.txt").string()));
        const auto status = host.waitFor (std::chrono::minutes (1));
        const auto output = readBytes (home / "output.txt");
        ASSERT_TRUE (endedAs (status, exitsWith (0))) << describe (status) << "\n" << output;

        std::istringstream lines (output);
        int windows = 0;
        for (std::string line; std::getline (lines, line);)
        {
            if (line.rfind ("window: ", 0) != 0)
                continue;
            ++windows;
            const auto what = line.substr (8);
            EXPECT_TRUE (what == "plugin" || what == "notice") << "a window of " << what;
            shown.insert (what);
        }
        EXPECT_EQ (windows, 4) << output;
    }

    // Both pairings were met: a window of the instance's own copy shows the plug-in, one of the other copy
    // says why it cannot, and neither brings the host down when it closes.
    EXPECT_EQ (shown, (std::set<std::string> { "notice", "plugin" }));
    EXPECT_TRUE (entriesOf (logFolderOf (home)).empty()) << "nothing crashed";
}
} // namespace
