#include "platform/MessageThreadTimer.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/timerfd.h>
 #include <unistd.h>
#endif

namespace QSP
{
/** What a tick calls, shared with the event loop's callback, which may outlive the timer: the loop calls a
    copy of it, and keeps the copy until its next dispatch. Closing takes the lock, so it waits for a tick
    in progress on the message thread. The descriptor is closed with the last holder, so a number the
    loop may still hold is never reused under it. */
struct MessageThreadTimer::Gate
{
    explicit Gate (std::function<void()> f) : onTick (std::move (f)) {}

    ~Gate()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (descriptor >= 0)
            ::close (descriptor);
       #endif
    }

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
    int descriptor = -1;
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

    // Hosts destroy plug-ins on their message thread, where the loop's changes belong. The loop's
    // lock makes this safe elsewhere, and the descriptor stays open until the loop's last copy of the
    // callback has gone.
   #if JUCE_LINUX || JUCE_BSD
    if (registered)
        juce::LinuxEventLoop::unregisterFdCallback (gate->descriptor);
   #endif
}

bool MessageThreadTimer::startDescriptor ([[maybe_unused]] int intervalMs)
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE's event loop lives as long as its message manager; without one, nothing would read the descriptor.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    gate->descriptor = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (gate->descriptor < 0)
        return false;

    itimerspec interval {};
    interval.it_interval.tv_sec = intervalMs / 1000;
    interval.it_interval.tv_nsec = (intervalMs % 1000) * 1'000'000L;
    interval.it_value = interval.it_interval;
    if (::timerfd_settime (gate->descriptor, 0, &interval, nullptr) != 0)
        return false;

    juce::LinuxEventLoop::registerFdCallback (gate->descriptor, [g = gate] (int fd)
    {
        // Ticks missed while the message thread was busy are one tick, as with juce::Timer.
        uint64_t expirations = 0;
        if (::read (fd, &expirations, sizeof (expirations)) > 0)
            g->tick();
    });
    registered = true;
    return true;
   #else
    return false;
   #endif
}
}
