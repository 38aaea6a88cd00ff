#include "state/SharedTick.h"

namespace QSP
{
SharedTick::Membership::Membership (Client& c) : client (c)
{
    tick->add (client);
}

SharedTick::Membership::~Membership()
{
    tick->remove (client);
}

SharedTick::~SharedTick()
{
    timer.stopTimer();
}

void SharedTick::add (Client& client)
{
    clients.add (&client);
    updateTimer();
}

void SharedTick::remove (Client& client)
{
    clients.remove (&client);
    updateTimer();
}

void SharedTick::updateTimer()
{
    // Decided on the list as it is now, one decision at a time, so a client joining on one thread while
    // the last leaves on another never ends with clients and no timer.
    const juce::ScopedLock sl (timerLock);
    if (clients.isEmpty())
        timer.stopTimer();
    else if (! timer.isTimerRunning())
        timer.startTimer (intervalMs);
}

void SharedTick::Timer::timerCallback()
{
    owner.clients.call ([] (Client& c) { c.timerCallback(); });
}
}
