#include "standalone/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace QSP
{
namespace
{
    // SIGHUP is what a closing terminal or a logout sends: a request to quit as well.
    constexpr int handledSignals[] { SIGTERM, SIGINT, SIGHUP };

    // Read and write ends of the pipe; the handler needs them without an object.
    int pipeEnds[2] { -1, -1 };

    void writeWakeUpByte (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        // Non-blocking: when the pipe is full, a wake-up is already pending.
        [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
        errno = savedErrno;
    }

    /** Whoever started the app with SIGHUP ignored (nohup) wants it to outlive the terminal. */
    bool isLeftIgnored (int signalNumber)
    {
        struct sigaction current {};
        return signalNumber == SIGHUP && ::sigaction (signalNumber, nullptr, &current) == 0
               && current.sa_handler == SIG_IGN;
    }

    void setHandler (int signalNumber, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        // SA_RESETHAND: the first signal asks for a clean quit, a second one ends the process.
        const auto flags = (unsigned) SA_RESTART | (handler == SIG_DFL ? 0u : (unsigned) SA_RESETHAND);
        action.sa_flags = static_cast<int> (flags);
        ::sigaction (signalNumber, &action, nullptr);
    }
}

TerminationSignals::TerminationSignals (std::function<void()> onTerminationRequested)
    : onTermination (std::move (onTerminationRequested))
{
    jassert (pipeEnds[0] < 0); // one instance at a time

    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeEnds[0] = pipeEnds[1] = -1;
        return; // the signals keep their default action
    }

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { drainPipe(); });

    for (const auto signalNumber : handledSignals)
        if (! isLeftIgnored (signalNumber))
            setHandler (signalNumber, writeWakeUpByte);
}

TerminationSignals::~TerminationSignals()
{
    if (pipeEnds[0] < 0)
        return;

    for (const auto signalNumber : handledSignals)
        if (! isLeftIgnored (signalNumber))
            setHandler (signalNumber, SIG_DFL);

    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TerminationSignals::drainPipe()
{
    char bytes[16];
    bool requested = false;

    while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
        requested = true;

    if (requested && onTermination != nullptr)
        onTermination();
}
}
