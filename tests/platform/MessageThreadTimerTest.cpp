/*
 * Checks a timer built from an interval in milliseconds and a callback: it must tick on the JUCE
 * message thread whether it was made there or on another thread, its destruction must wait for a
 * tick in progress and end the ticks, and making and destroying it must leave the count of open
 * descriptors unchanged. The tests advance the message loop themselves through pumpMessages.
 */
#include "platform/MessageThreadTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

namespace
{
using QSP::MessageThreadTimer;

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs `fn` on a thread of its own, with the message loop running meanwhile. */
template <typename Fn>
void onAnotherThread (Fn&& fn)
{
    std::atomic<bool> done { false };
    std::thread thread ([&] { fn(); done = true; });
    // The message loop keeps running while the thread works, so anything that thread needs done on
    // the message thread can run before join.
    while (! done)
        pumpMessages (5);
    thread.join();
}

int openDescriptors()
{
    // Counts the entries of /proc/self/fd; the iterator's own open directory is counted each time,
    // so two counts stay comparable.
    return (int) std::distance (std::filesystem::directory_iterator ("/proc/self/fd"),
                                std::filesystem::directory_iterator {});
}

struct TickCount
{
    std::atomic<int> ticks { 0 };
    std::atomic<int> offMessageThread { 0 };

    std::function<void()> counter()
    {
        return [this]
        {
            ++ticks;
            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++offMessageThread;
        };
    }
};

TEST (MessageThreadTimer, TicksOnTheMessageThreadAtItsIntervalWhereverItWasMade)
{
    for (const auto madeOnAnotherThread : { false, true })
    {
        SCOPED_TRACE (madeOnAnotherThread ? "made on another thread" : "made on the message thread");
        TickCount count;
        std::optional<MessageThreadTimer> timer;
        if (madeOnAnotherThread)
            onAnotherThread ([&] { timer.emplace (20, count.counter()); });
        else
            timer.emplace (20, count.counter());

       #if JUCE_LINUX
        EXPECT_TRUE (timer->wakesOnlyTheMessageThread());
       #endif

        // The first 30 ms lets the timer start; only the next 400 ms are counted, which at 20 ms
        // gives 20 ticks.
        pumpMessages (30);
        const auto before = count.ticks.load();
        pumpMessages (400);
        const auto ticks = count.ticks - before;
        EXPECT_GE (ticks, 12); // 20 at the interval; a loaded machine may drop some
        EXPECT_LE (ticks, 21);
        EXPECT_EQ (count.offMessageThread, 0);

        if (madeOnAnotherThread)
            onAnotherThread ([&] { timer.reset(); });
        else
            timer.reset();
    }
}

TEST (MessageThreadTimer, DestructionWaitsForATickInProgressAndEndsTheTicks)
{
    std::atomic<bool> inTick { false };
    std::atomic<int> ticks { 0 };
    std::optional<MessageThreadTimer> timer;
    timer.emplace (10, [&]
    {
        inTick = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        ++ticks;
        inTick = false;
    });

    std::atomic<bool> tickRanPastDestruction { false };
    onAnotherThread ([&]
    {
        // Waits until a tick is under way, so reset overlaps it; the flag stays false only if
        // reset returned after the tick cleared inTick.
        while (! inTick)
            std::this_thread::yield();
        timer.reset();
        tickRanPastDestruction = inTick.load();
    });
    EXPECT_FALSE (tickRanPastDestruction);

    const auto ticksAtDestruction = ticks.load();
    pumpMessages (100);
    EXPECT_EQ (ticks, ticksAtDestruction);
}

TEST (MessageThreadTimer, LeavesNoDescriptorBehindOnceTheMessageLoopHasRun)
{
    // The loop opens its own descriptors first, so the baseline excludes them.
    pumpMessages (20);
    const auto before = openDescriptors();
    for (int i = 0; i < 3; ++i)
    {
        TickCount count;
        {
            MessageThreadTimer timer (5, count.counter());
            pumpMessages (30);
        }
        // Anything queued before destruction runs here; the ticks must then stay fixed.
        pumpMessages (20);
        const auto ticksAfterDestruction = count.ticks.load();
        pumpMessages (30);
        EXPECT_EQ (count.ticks, ticksAfterDestruction);
    }
    EXPECT_EQ (openDescriptors(), before);
}
}
