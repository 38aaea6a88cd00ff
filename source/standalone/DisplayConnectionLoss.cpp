#include "standalone/DisplayConnectionLoss.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace QSP::DisplayConnectionLoss
{
namespace
{
    using SetHandler = XIOErrorHandler (*) (XIOErrorHandler);

    // Xlib's handler has no user data: the one installed and what it hands over to live here.
    XIOErrorHandler previousHandler = nullptr;
    std::function<void()> saveBeforeExit;

    int onConnectionLost (Display* display)
    {
        const char* name = std::getenv ("DISPLAY");
        std::fprintf (stderr, "velmora-quellspan: the connection to the X server (display %s) was lost; the app saves "
                              "its settings and ends with status 1.\n", name != nullptr ? name : "?");
        std::fflush (stderr);

        if (saveBeforeExit != nullptr)
            std::exchange (saveBeforeExit, nullptr)();

        return previousHandler != nullptr ? previousHandler (display) : 0;
    }
}

void reportAndSaveBeforeExit (std::function<void()> beforeExit)
{
    // JUCE loads the X library at run time; this finds the copy already loaded.
    static juce::DynamicLibrary x11;

    if (x11.getNativeHandle() == nullptr && ! x11.open ("libX11.so.6"))
        return;

    if (auto* setHandler = reinterpret_cast<SetHandler> (x11.getFunction ("XSetIOErrorHandler")))
    {
        saveBeforeExit = std::move (beforeExit);
        const auto previous = setHandler (onConnectionLost);

        if (previous != onConnectionLost)
            previousHandler = previous;
    }
}
}
