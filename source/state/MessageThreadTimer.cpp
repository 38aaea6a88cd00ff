#include "state/MessageThreadTimer.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/timerfd.h>
 #include <unistd.h>
#endif

namespace QSP
{
/** What a tick calls, shared with the event loop's callback, which may outlive the timer. The destructor
    closes it under the lock, so it waits for a tick in progress on the message thread. */
struct MessageThreadTimer::Gate
{
    explicit Gate (std::function<void()> f) : onTick (std::move (f)) {}

    void tick()
    {
        const juce::ScopedLock sl (lock);
        if (onTick != nullptr)
            onTick();
    }

    void close()
    {
        const juce::ScopedLock sl (lock);
        onTick = nullptr;
    }

    juce::CriticalSection lock;
    std::function<void()> onTick;
};

class MessageThreadTimer::FallbackTimer final : public juce::Timer
{
public:
    explicit FallbackTimer (std::shared_ptr<Gate> g) : gate (std::move (g)) {}
    ~FallbackTimer() override { stopTimer(); }
    void timerCallback() override { gate->tick(); }

private:
    std::shared_ptr<Gate> gate;
};

/** Runs `fn` now when called on the message thread, otherwise posts it there. False when there is no
    message thread to run it. */
template <typename Fn>
static bool onMessageThread (Fn&& fn)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        fn();
        return true;
    }

    return juce::MessageManager::callAsync (std::forward<Fn> (fn));
}

MessageThreadTimer::MessageThreadTimer (int intervalMs, std::function<void()> onTick)
    : gate (std::make_shared<Gate> (std::move (onTick)))
{
    if (! startDescriptor (intervalMs))
    {
        fallback = std::make_unique<FallbackTimer> (gate);
        fallback->startTimer (intervalMs);
    }
}

MessageThreadTimer::~MessageThreadTimer()
{
    gate->close();
    fallback.reset();

   #if JUCE_LINUX || JUCE_BSD
    if (descriptor < 0)
        return;

    // Stopped now; taken out of the event loop on the message thread, where the host's run loop expects its
    // changes, and after a registration still on its way there; closed only then, since a closed descriptor
    // left in the poll would wake it for ever. Without a message thread the event loop has gone, and the
    // descriptor is left open.
    const itimerspec disarmed {};
    ::timerfd_settime (descriptor, 0, &disarmed, nullptr);
    juce::MessageManager::callAsync ([fd = descriptor]
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    });
   #endif
}

bool MessageThreadTimer::startDescriptor ([[maybe_unused]] int intervalMs)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return false;

    itimerspec interval {};
    interval.it_interval.tv_sec = intervalMs / 1000;
    interval.it_interval.tv_nsec = (intervalMs % 1000) * 1'000'000L;
    interval.it_value = interval.it_interval;

    // Armed before it is registered: ticks that come before the registration reaches the message thread
    // wait in the descriptor as one.
    const auto registered = ::timerfd_settime (fd, 0, &interval, nullptr) == 0
                            && onMessageThread ([fd, g = gate]
                               {
                                   juce::LinuxEventLoop::registerFdCallback (fd, [g] (int readable)
                                   {
                                       // Ticks missed while the message thread was busy are one tick, as with juce::Timer.
                                       uint64_t expirations = 0;
                                       if (::read (readable, &expirations, sizeof (expirations)) > 0)
                                           g->tick();
                                   });
                               });
    if (! registered)
    {
        ::close (fd);
        return false;
    }

    descriptor = fd;
    return true;
   #else
    return false;
   #endif
}
}
