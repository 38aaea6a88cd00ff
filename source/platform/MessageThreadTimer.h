#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>

namespace QSP
{
/** Calls a function on the message thread at a fixed interval, from construction to destruction.

    On Linux the interval is a timer descriptor in the message thread's own poll, so a tick wakes the message
    thread and nothing else; a juce::Timer wakes its timer thread, then the message thread, then the timer
    thread again, which is most of what an idle window costs. Where there is no such descriptor the ticks
    come from a juce::Timer.

    Construct and destroy it on any thread; hosts do both on the message thread. Once the destructor has
    returned, the function is not running and is not called again. */
class MessageThreadTimer
{
public:
    MessageThreadTimer (int intervalMs, std::function<void()> onTick);
    ~MessageThreadTimer();

    /** True when the ticks come from a descriptor in the message thread's poll, not from a juce::Timer. */
    bool wakesOnlyTheMessageThread() const noexcept { return registered; }

private:
    struct Gate;
    class FallbackTimer;

    bool startDescriptor (int intervalMs);

    std::shared_ptr<Gate> gate;
    bool registered = false;
    std::unique_ptr<FallbackTimer> fallback;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTimer)
};
}
