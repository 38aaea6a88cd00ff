#pragma once

#include "platform/MessageThreadTimer.h"

namespace QSP
{
/** One 30 Hz tick on the message thread for everything that polls: the editor's readouts, the spectrum
    display and the preset manager's hand-over. One tick wakes the message thread once however many
    pollers there are, where a timer each would wake it once per poller, out of step; an idle window then
    costs one wake-up per tick. It ticks while any client is a member. Clients join and leave from any
    thread; the tick calls them on the message thread in the order they joined. */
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

private:
    void add (Client& client);
    void remove (Client& client);
    void callClients();

    juce::ThreadSafeListenerList<Client> clients;
    MessageThreadTimer timer { intervalMs, [this] { callClients(); } };

    JUCE_DECLARE_NON_COPYABLE (SharedTick)
};
}
