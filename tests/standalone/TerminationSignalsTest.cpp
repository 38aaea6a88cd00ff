// SIGTERM, SIGINT and SIGHUP turned into a call on the message thread, in this process.
#include "standalone/TerminationSignals.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstring>

namespace
{
bool hasDefaultAction (int signalNumber)
{
    struct sigaction current {};
    ::sigaction (signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

/** Runs the message loop until the condition holds or five seconds have passed. */
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    for (int i = 0; i < 100 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return condition();
}

class TerminationSignalsTest : public ::testing::TestWithParam<int>
{
};

TEST_P (TerminationSignalsTest, SignalBecomesOneCallOnTheMessageThreadThenTheDefaultAction)
{
    const auto signalNumber = GetParam();
    const auto other = signalNumber == SIGTERM ? SIGINT : SIGTERM;
    int calls = 0;
    bool onMessageThread = false;

    {
        QSP::TerminationSignals signals ([&]
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        EXPECT_FALSE (hasDefaultAction (signalNumber));
        EXPECT_FALSE (hasDefaultAction (other));

        ASSERT_EQ (::raise (signalNumber), 0);
        EXPECT_EQ (calls, 0) << "the handler itself must only wake the message loop";
        ASSERT_TRUE (dispatchUntil ([&] { return calls > 0; }));
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);

        // A second signal of the same kind would end the process; the other one is still handled.
        EXPECT_TRUE (hasDefaultAction (signalNumber));
        EXPECT_FALSE (hasDefaultAction (other));
    }

    EXPECT_TRUE (hasDefaultAction (signalNumber));
    EXPECT_TRUE (hasDefaultAction (other));
}

INSTANTIATE_TEST_SUITE_P (Signals, TerminationSignalsTest, ::testing::Values (SIGTERM, SIGINT, SIGHUP),
                          [] (const auto& testInfo) { return std::string (sigabbrev_np (testInfo.param)); });

TEST (TerminationSignals, AHangupIgnoredAtStartStaysIgnored)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ (::sigaction (SIGHUP, &ignore, &before), 0); // as nohup starts a program

    {
        QSP::TerminationSignals signals ([] {});
        struct sigaction current {};
        ::sigaction (SIGHUP, nullptr, &current);
        EXPECT_EQ (current.sa_handler, SIG_IGN) << "nohup's wish is kept";
        EXPECT_FALSE (hasDefaultAction (SIGTERM)) << "the other signals are still handled";
    }

    struct sigaction after {};
    ::sigaction (SIGHUP, nullptr, &after);
    EXPECT_EQ (after.sa_handler, SIG_IGN);
    ::sigaction (SIGHUP, &before, nullptr);
}
}
