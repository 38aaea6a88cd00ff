// The built standalone app under a private X server, as a desktop session or a service manager ends it:
// on SIGTERM or SIGINT it must quit through its normal shutdown (exit status 0) and save its settings.
#include "HostTestPaths.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

// Declared by POSIX; environmentWith copies it so children inherit the test runner's environment.
extern char** environ;

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/** A child process started with an environment of our choosing, stopped and reaped when it goes. */
class Child
{
public:
    // Stdin reads /dev/null, and stdout and stderr both go to the truncated output file, so a
    // failed assertion can print everything the child wrote. A failed spawn leaves pid at -1 for
    // started().
    Child (const std::vector<std::string>& args, const std::vector<std::string>& environment,
           const juce::File& output, int keepOpenFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, output.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        juce::ignoreUnused (keepOpenFd); // a descriptor without FD_CLOEXEC stays open in the child

        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        if (posix_spawn (&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    // Sends SIGTERM first, then SIGKILL, each with five seconds to be reaped, and stops once the
    // child is gone, so a child left behind by a failed assertion is ended.
    ~Child()
    {
        for (const auto signalNumber : { SIGTERM, SIGKILL })
        {
            if (! running())
                break;
            ::kill (pid, signalNumber);
            waitFor (5s);
        }
    }

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }
    bool running() { return pid > 0 && ! status && ! waitFor (0s); }

    /** The wait status once the child has ended within the time given. */
    std::optional<int> waitFor (std::chrono::milliseconds limit)
    {
        // Polls with WNOHANG every 20 ms so the limit holds, and a zero limit checks once. The
        // stored status is returned at once on later calls, since the pid can be reaped only once.
        const auto deadline = Clock::now() + limit;
        while (! status)
        {
            int s = 0;
            if (::waitpid (pid, &s, WNOHANG) == pid)
                status = s;
            else if (Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for (20ms);
        }
        return status;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// Overrides are whole "NAME=value" entries and are placed first. An inherited entry is dropped
// when an override starts with its name and "=", so an inherited HOME gives way to the override
// while an inherited HOMEDIR, say, would not.
std::vector<std::string> environmentWith (const std::vector<std::string>& overrides)
{
    std::vector<std::string> result (overrides);
    for (auto** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        const bool overridden = std::any_of (overrides.begin(), overrides.end(),
                                             [&] (const std::string& o) { return o.rfind (name, 0) == 0; });
        if (! overridden)
            result.push_back (entry);
    }
    return result;
}

/** A private X server on a free display number, which Xvfb reports through -displayfd. */
class VirtualDisplay
{
public:
    // The parent closes its copy of the write end right after the spawn, so the read end sees end
    // of file if Xvfb exits without writing. An empty name from a failed pipe, spawn or read makes
    // ready() false.
    explicit VirtualDisplay (const juce::File& log)
    {
        int ends[2];
        if (::pipe (ends) != 0)
            return;

        server = std::make_unique<Child> (std::vector<std::string> { xvfbPath(), "-displayfd", std::to_string (ends[1]),
                                                                     "-nolisten", "tcp", "-screen", "0", "1024x768x24" },
                                          environmentWith ({}), log, ends[1]);
        ::close (ends[1]);
        name = readDisplayNumber (ends[0]);
        ::close (ends[0]);
    }

    bool ready() const { return name.isNotEmpty(); }
    juce::String display() const { return name; }

private:
    static std::string xvfbPath()
    {
        for (const auto* dir : { "/usr/bin", "/usr/local/bin" })
            if (juce::File (dir).getChildFile ("Xvfb").existsAsFile())
                return std::string (dir) + "/Xvfb";
        return "/usr/bin/Xvfb";
    }

    // Non-blocking reads every 20 ms keep a silent server from hanging the test past 20 s. Reading
    // stops at the first newline or at end of file, and "1\n" becomes ":1", the form DISPLAY
    // takes.
    static juce::String readDisplayNumber (int fd)
    {
        ::fcntl (fd, F_SETFL, O_NONBLOCK);
        std::string text;
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline && text.find ('\n') == std::string::npos)
        {
            char buffer[16];
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n > 0)
                text.append (buffer, (size_t) n);
            else if (n == 0)
                break;
            else
                std::this_thread::sleep_for (20ms);
        }
        return text.find ('\n') != std::string::npos ? ":" + juce::String (text).trim() : juce::String();
    }

    std::unique_ptr<Child> server;
    juce::String name;
};

/** True once the process has installed a handler for the signal (the "SigCgt" mask in /proc). */
bool catchesSignal (pid_t pid, int signalNumber)
{
    // The mask is hexadecimal with bit n−1 for signal n, so SIGTERM, 15 on Linux, is bit 14. An
    // unreadable status file, as after the process is reaped, gives false.
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("SigCgt:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signalNumber - 1)) & 1u) != 0;
    return false;
}

juce::File settingsFileIn (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (QSP::productName) + ".settings");
}

/** A settings file whose saved plug-in state holds only "depth" = 12, in the bare older form: the app
    loads it, and the state it saves on quitting is the full current form. */
void writeSettingsWithDepth12 (const juce::File& home)
{
    juce::XmlElement tree ("PARAMETERS");
    auto* depth = tree.createNewChildElement ("PARAM");
    depth->setAttribute ("id", QSP::Params::ID::depth);
    depth->setAttribute ("value", 12.0);

    juce::MemoryBlock state;
    // The binary state is stored as base64 text under "filterState", the key savedPluginState
    // reads back after the app has quit.
    juce::AudioProcessor::copyXmlToBinary (tree, state);

    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "filterState");
    value->setAttribute ("val", state.toBase64Encoding());

    const auto file = settingsFileIn (home);
    file.getParentDirectory().createDirectory();
    // On failure this returns only from this function; the test is marked failed but carries on.
    ASSERT_TRUE (properties.writeTo (file));
}

// With no file, unparsable XML or no "filterState" entry the block stays empty; if several entries
// match, the last one wins.
juce::MemoryBlock savedPluginState (const juce::File& home)
{
    juce::MemoryBlock state;
    if (const auto xml = juce::parseXML (settingsFileIn (home)))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));
    return state;
}

struct QuitCase
{
    int signalNumber;
    const char* name;
};

class StandaloneQuit : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P (StandaloneQuit, QuitsCleanlyAndSavesTheSettings)
{
    // createTempFile only names a path in the temporary folder; a sibling with a fresh UUID gives
    // each run and each signal case its own home and settings.
    const auto scratch = juce::File::createTempFile ("").getSiblingFile ("quellspan-standalone-" + juce::Uuid().toString());
    ASSERT_TRUE (scratch.createDirectory());
    const auto home = scratch.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    writeSettingsWithDepth12 (home);

    // Declared before app, so the app is stopped and reaped before Xvfb goes.
    const VirtualDisplay display (scratch.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();

    const auto appLog = scratch.getChildFile ("app.log");
    // Only HOME and DISPLAY differ from the inherited environment, pointing the app at the scratch
    // settings and the private server.
    Child app ({ QSP_STANDALONE_APP },
               environmentWith ({ "HOME=" + home.getFullPathName().toStdString(), "DISPLAY=" + display.display().toStdString() }),
               appLog);
    ASSERT_TRUE (app.started());

    // Both handlers are installed together once the app is up. SIGINT cannot tell: JUCE's message loop
    // catches it from the start.
    const auto deadline = Clock::now() + 60s;
    // Polls every 50 ms for up to 60 s and stops early if the app exits, so the two assertions
    // below can tell an app that died from one that never installed the handler.
    while (app.running() && ! catchesSignal (app.id(), SIGTERM) && Clock::now() < deadline)
        std::this_thread::sleep_for (50ms);
    ASSERT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
    ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "no SIGTERM handler after 60 s";

    // Sent only once SIGTERM is caught, so it reaches the app's handler instead of the default
    // action, which would end the process by signal and fail WIFEXITED below.
    ASSERT_EQ (::kill (app.id(), GetParam().signalNumber), 0);
    const auto status = app.waitFor (30s);
    ASSERT_TRUE (status.has_value()) << "still running 30 s after " << GetParam().name;
    // A process ended by a signal has no exit code, so its terminating signal is printed instead.
    ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0)
                                      << ":\n" << appLog.loadFileAsString();
    EXPECT_EQ (WEXITSTATUS (*status), 0) << appLog.loadFileAsString();

    const auto saved = savedPluginState (home);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr) << settingsFileIn (home).loadFileAsString();
    EXPECT_EQ (xml->getTagName(), "VelmoraQuellspanState") << "the app did not save its state on quitting";

    // Eleven children where the written state held one show that the saved state was rewritten in
    // full, and depth must still be the 12 that the settings supplied.
    const auto tree = QSP::StateBlock::read (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumChildren(), 11);
    const auto depth = tree.getChildWithProperty ("id", QSP::Params::ID::depth);
    EXPECT_DOUBLE_EQ ((double) depth.getProperty ("value"), 12.0);

    scratch.deleteRecursively();
}

// Names the cases after their signals, so each shows as its own test ending in SIGTERM or SIGINT.
INSTANTIATE_TEST_SUITE_P (Signals, StandaloneQuit,
                          ::testing::Values (QuitCase { SIGTERM, "SIGTERM" }, QuitCase { SIGINT, "SIGINT" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
