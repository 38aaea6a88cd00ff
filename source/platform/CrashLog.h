#pragma once

// The process-wide crash handler. When the host process dies of a fatal signal while the plug-in is loaded,
// a report (CrashReport.h) is written, and the signal goes on to whatever handled it before: the host's own
// handler, or the default action that ends the process with that signal.
//
// A process may hold several copies of the product (the VST3 and the LV2, or two installed VST3s). They find
// each other, and the first to install leads: its handler is the only one installed, whatever the number of
// copies and instances, and it knows the code of every copy.
//
// A report is written when the fault is in the product's code (its code running or on the crashing thread's
// stack), or when nothing else will handle the signal; a fault in host code that the host handles itself
// (a crash reporter, a JIT fixing up a fault, a siglongjmp out) goes to the host's handler untouched.

#include <juce_core/juce_core.h>

namespace QSP::CrashLog
{
/** "Logs" in the product's data folder; juce::File() when there is no usable home folder. */
juce::File logFolder();

/** Joins this copy to the process's crash handler, installing it in front of each signal's current
    disposition unless it is already there. Every processor constructor calls this, because a host or
    another plug-in may have replaced the handler in between. Safe to call from several threads at once. */
void install();
} // namespace QSP::CrashLog
