#pragma once

#include <functional>

namespace QSP::DisplayConnectionLoss
{
/** When the connection to the X server breaks (the server ended, was restarted or dropped the app), Xlib
    ends the process with status 1 as soon as the error handler returns, and JUCE's handler says nothing.
    This puts a handler in front of JUCE's that says why on stderr and calls `beforeExit` (to save the
    settings) first. Call once JUCE has opened the display; does nothing without the X library. */
void reportAndSaveBeforeExit (std::function<void()> beforeExit);
}
