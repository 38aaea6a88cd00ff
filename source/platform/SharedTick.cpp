/*
 * A Membership adds its client to the process-wide tick when it is built and removes it when
 * destroyed; each tick calls the members' timerCallback.
 */
#include "platform/SharedTick.h"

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

void SharedTick::add (Client& client)
{
    clients.add (&client);
}

void SharedTick::remove (Client& client)
{
    clients.remove (&client);
}

void SharedTick::callClients()
{
    clients.call ([] (Client& c) { c.timerCallback(); });
}
}
