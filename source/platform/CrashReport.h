#pragma once

// The crash report file: "crash_YYYY-MM-DD_HHMMSS.log" (a second report of the same second gets "_2" and
// so on) in the product's "Logs" folder, with the version, a few machine facts, the crash site and the
// backtrace of the crashing thread, every line ending in CR LF.
//
// Everything that cannot change while the process lives is formatted by prepare(); write() runs inside a
// signal handler, possibly with the heap or a lock of the C library broken, so it only formats numbers
// into static fixed-size buffers and makes system calls (see CrashReport.cpp).

#include <juce_core/juce_core.h>

namespace QSP::CrashReport
{
/** "Logs" in the product's data folder; juce::File() when there is no usable home folder. */
juce::File logFolder();

/** Formats the fixed parts of the report and loads what the writer would otherwise load lazily. Not
    signal-safe; called before the handler can run, and never while it may run. Returns false when no
    report can be written (no usable folder). */
bool prepare();

enum class Site
{
    inPlugin,    // the product's code was running or on the crashing thread's stack
    notInPlugin, // the walk reached the end of the stack without meeting the product's code
    unknown      // no walk was possible
};

struct Backtrace
{
    void* const* frames;
    int count;
    bool complete; // false when the walk stopped at a frame it could not read
};

/** Writes one report, complete or not at all, under a name no other file has. One thread at a time;
    every failure is swallowed. */
void write (Site site, const Backtrace& backtrace) noexcept;
} // namespace QSP::CrashReport
