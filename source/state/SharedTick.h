#pragma once

#include <juce_events/juce_events.h>

namespace QSP
{
/** One 30 Hz timer on the message thread for everything that polls: the editor's readouts, the spectrum
    display and the preset manager's hand-over. One timer wakes the message thread once per tick however
    many pollers there are, where a timer each would wake it once per poller, out of step; an idle window
    then costs one wake-up per tick. Clients join and leave from any thread; the tick calls them on the
    message thread in the order they joined. */
class SharedTick
{
public:
    static constexpr int intervalMs = 33;

    struct Client
    {
        virtual ~Client() = default;
        virtual void timerCallback() = 0;
    };

    /** A client's place in the tick, from construction to destruction. */
    class Membership
    {
    public:
        explicit Membership (Client& client);
        ~Membership();

    private:
        juce::SharedResourcePointer<SharedTick> tick;
        Client& client;

        JUCE_DECLARE_NON_COPYABLE (Membership)
    };

    SharedTick() = default;
    ~SharedTick();

private:
    class Timer final : public juce::Timer
    {
    public:
        explicit Timer (SharedTick& t) : owner (t) {}
        void timerCallback() override;

    private:
        SharedTick& owner;
    };

    void add (Client& client);
    void remove (Client& client);
    void updateTimer();

    juce::ThreadSafeListenerList<Client> clients;
    juce::CriticalSection timerLock;
    Timer timer { *this };

    JUCE_DECLARE_NON_COPYABLE (SharedTick)
};
}
