// JUCE's message thread of the plug-in clients, the one hosts without a JUCE event loop get, as our patch
// makes it: it sleeps until there is something to do, and whatever needs it wakes it. Here nothing else
// posts messages, so a sleep that nothing ends shows up as a wait that never returns.
//
// Its own process: the thread's destruction stops the process's dispatch loop for good.

#include "ThreadSwitches.h"

#include <gtest/gtest.h> // before Xlib's macros

// The thread opens JUCE's X11 connection, declared with the X headers, as in the plug-in clients.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// A wake-up that something asked for takes microseconds; this only keeps a failing test from hanging.
constexpr auto patience = 2s;

/** Runs `f` on the message thread; the id of the thread it ran on, or 0 if it did not run in time. */
template <typename Function>
pid_t runOnMessageThread (Function&& f)
{
    auto ran = std::make_shared<std::promise<pid_t>>();
    auto result = ran->get_future();
    juce::MessageManager::callAsync ([ran, f]
    {
        f();
        ran->set_value (juce::MessageManager::getInstance()->isThisTheMessageThread() ? ::gettid() : 0);
    });
    return result.wait_for (patience) == std::future_status::ready ? result.get() : 0;
}

/** Calls `f` on a thread of its own and waits for it; false if it had not returned in time, in which case
    `unblock` is called and the thread is waited for. */
template <typename Function, typename Unblock>
bool returnsInTime (Function&& f, Unblock&& unblock)
{
    auto done = std::async (std::launch::async, std::forward<Function> (f));
    if (done.wait_for (patience) == std::future_status::ready)
        return true;

    unblock();
    done.wait();
    return false;
}

class PluginMessageThread : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { thread = std::make_unique<juce::detail::MessageThread>(); }

    static void TearDownTestSuite()
    {
        // The destructor stops the dispatch loop, then the thread: its sleep must end for that too.
        const auto destroyed = std::async (std::launch::async, [] { thread.reset(); });
        if (destroyed.wait_for (patience) != std::future_status::ready)
        {
            ADD_FAILURE() << "the message thread's destructor did not return";
            std::_Exit (1); // nothing can end its sleep now that posting is stopped
        }
    }

    /** The thread's id, once it has gone back to sleep after the message that asked for it. */
    static pid_t sleepingThread()
    {
        const auto id = runOnMessageThread ([] {});
        std::this_thread::sleep_for (50ms);
        return id;
    }

    static inline std::unique_ptr<juce::detail::MessageThread> thread;
};

TEST_F (PluginMessageThread, SleepsWithoutWakingUntilAMessageComes)
{
    const auto id = sleepingThread();
    ASSERT_NE (id, 0) << "a posted message ran on the message thread";
    ASSERT_NE (id, ::gettid());

    // No timer, no window, no message: no reason to wake, however long.
    const auto before = qsp::test::voluntarySwitches (id);
    std::this_thread::sleep_for (2500ms);
    EXPECT_EQ (qsp::test::voluntarySwitches (id), before) << "woke with nothing to do";

    EXPECT_EQ (runOnMessageThread ([] {}), id) << "a message posted to the sleeping thread ran";
}

// Hosts with their own event loop stop the thread from their UI thread, without stopping the dispatch
// loop, and wait for it there; when they let go of their loop they start it again.
TEST_F (PluginMessageThread, StopEndsTheSleepAtOnceAndStartDispatchesAgain)
{
    const auto first = sleepingThread();
    ASSERT_NE (first, 0);

    EXPECT_TRUE (returnsInTime ([] { thread->stop(); }, [] { juce::MessageManager::callAsync ([] {}); }))
        << "stop() waited for a message to wake the thread";
    EXPECT_FALSE (thread->isRunning());

    thread->start();
    const auto second = sleepingThread();
    EXPECT_NE (second, 0) << "the restarted thread ran a posted message";
    EXPECT_NE (second, first) << "on a new thread";

    // Stopped while it is busy too: the wake-up is not lost when the thread is not asleep yet.
    juce::MessageManager::callAsync ([] { std::this_thread::sleep_for (20ms); });
    EXPECT_TRUE (returnsInTime ([] { thread->stop(); }, [] { juce::MessageManager::callAsync ([] {}); }));
    thread->start();
    EXPECT_NE (sleepingThread(), 0);
}

// The event loop's descriptors are read before each sleep: one registered from another thread while it
// sleeps must wake it, or it goes unwatched.
TEST_F (PluginMessageThread, DescriptorRegisteredWhileItSleepsIsWatched)
{
    const auto id = sleepingThread();
    ASSERT_NE (id, 0);

    int fds[2];
    ASSERT_EQ (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<pid_t> readOn { 0 };
    juce::LinuxEventLoop::registerFdCallback (fds[0], [&readOn] (int fd)
    {
        char byte;
        while (::read (fd, &byte, 1) > 0) {}
        readOn = ::gettid();
    });

    const char byte = 1;
    ASSERT_EQ (::write (fds[1], &byte, 1), 1);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (readOn == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    EXPECT_EQ (readOn.load(), id) << "the descriptor's callback ran on the message thread";

    juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
    ::close (fds[0]);
    ::close (fds[1]);
}
} // namespace
