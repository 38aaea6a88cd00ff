#pragma once

// Child processes for the standalone app's tests: a process started with an environment of our choosing
// and always stopped and reaped, and a private X server.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qsp::test::host
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/** A child process started with an environment of our choosing, stopped and reaped when it goes. */
class Child
{
public:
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

        // The signals the tests send start at their default action, whatever the test runner ignores
        // (a CI job started with nohup ignores SIGHUP, a background shell job SIGINT).
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        for (const auto signalNumber : { SIGHUP, SIGINT, SIGTERM })
            sigaddset (&defaults, signalNumber);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

        if (posix_spawn (&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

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

inline std::vector<std::string> environmentWith (const std::vector<std::string>& overrides)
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

    /** Ends the X server now (SIGTERM): its clients lose their connection. */
    void stop() { server.reset(); }

private:
    static std::string xvfbPath()
    {
        for (const auto* dir : { "/usr/bin", "/usr/local/bin" })
            if (juce::File (dir).getChildFile ("Xvfb").existsAsFile())
                return std::string (dir) + "/Xvfb";
        return "/usr/bin/Xvfb";
    }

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
inline bool catchesSignal (pid_t pid, int signalNumber)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("SigCgt:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signalNumber - 1)) & 1u) != 0;
    return false;
}

/** Waits at most a minute for the app to be up, which it shows by handling SIGTERM (installed after its
    window); returns early when it ends instead. */
inline void waitUntilAppIsUp (Child& app)
{
    const auto deadline = Clock::now() + 60s;
    while (app.running() && ! catchesSignal (app.id(), SIGTERM) && Clock::now() < deadline)
        std::this_thread::sleep_for (50ms);
}

/** Sends the signal to an app that is up and expects a clean quit: the app ends within 30 s with exit
    status 0. A failure quotes the app's log. */
inline ::testing::AssertionResult quitsCleanlyOn (Child& app, int signalNumber, const juce::File& appLog)
{
    if (::kill (app.id(), signalNumber) != 0)
        return ::testing::AssertionFailure() << "could not signal the app";

    const auto status = app.waitFor (30s);
    if (! status.has_value())
        return ::testing::AssertionFailure() << "still running 30 s after signal " << signalNumber;
    if (! WIFEXITED (*status))
        return ::testing::AssertionFailure() << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0)
                                             << ":\n" << appLog.loadFileAsString();
    if (WEXITSTATUS (*status) != 0)
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS (*status) << ":\n"
                                             << appLog.loadFileAsString();
    return ::testing::AssertionSuccess();
}
}
