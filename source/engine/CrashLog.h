#pragma once

// The crash report: when the host process dies of a fatal signal while the plug-in is loaded, a text
// report "crash_YYYY-MM-DD_HHMMSS.log" with the version, a few machine facts and the backtrace of the
// crashing thread is written into logFolder(), so that a user can send it in.

#include <juce_core/juce_core.h>

namespace QSP::CrashLog
{
/** "Velmora/Quellspan/Logs" inside the user's application-data folder. */
juce::File logFolder();

/** (Re)installs the process-wide crash handler. Every processor constructor calls this, because a host or
    another plug-in may have replaced the handler in between; the machine facts are gathered on the first
    call only. Safe to call from several threads at once. */
void install();
} // namespace QSP::CrashLog
