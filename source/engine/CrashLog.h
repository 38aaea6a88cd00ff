#pragma once

// The crash report: when the host process dies of a fatal signal while the plug-in is loaded, a text
// report "crash_YYYY-MM-DD_HHMMSS.log" (a second one of the same second gets "_2" and so on) with the
// version, a few machine facts, whether the plug-in's code was on the crashing thread's stack and the
// backtrace of that thread is written into logFolder(), so that a user can send it in. The signal then
// goes on to the disposition the handler was installed over: the host's own handler, or the default
// action that ends the process with that signal.

#include <juce_core/juce_core.h>

namespace QSP::CrashLog
{
/** "Velmora/Quellspan/Logs" inside the user's application-data folder. */
juce::File logFolder();

/** (Re)installs the process-wide crash handler, chained in front of each signal's current disposition.
    Every processor constructor calls this, because a host or another plug-in may have replaced the
    handler in between; a signal whose handler is still ours is left alone. The machine facts are gathered
    on the first call only. Safe to call from several threads at once. */
void install();
} // namespace QSP::CrashLog
