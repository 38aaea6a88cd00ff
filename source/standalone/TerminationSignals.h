#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace QSP
{
/** Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so the standalone app quits through
    its normal shutdown and keeps its settings when a session ends, its terminal closes, `kill` or a service
    manager stops it. A SIGHUP that was ignored when the app started (nohup) stays ignored.
    The signal handler only writes a byte to a pipe, which is async-signal-safe; the message loop watches
    the pipe. A second signal of the same kind ends the process at once, as if nothing were installed.
    One instance at a time; Linux only (it uses JUCE's Linux event loop). */
class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onTerminationRequested);
    ~TerminationSignals();

private:
    void drainPipe();

    std::function<void()> onTermination;

    JUCE_DECLARE_NON_COPYABLE (TerminationSignals)
};
}
