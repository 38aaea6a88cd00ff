#pragma once

// JUCE looks up the window manager's atoms only if they exist and then uses them unchecked; a bare Xvfb has
// no window manager, so a program that shows a window would die of a BadAtom error. Creating the atoms
// first, as a window manager would, lets windows, dialogs and menus open. The display must stay open while
// they are needed: the server forgets them when its last client leaves.

#include <X11/Xlib.h>

#include <initializer_list>

namespace qsp::test
{
inline void createWindowManagerAtoms (Display* display)
{
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_STATE", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW",
                              "_NET_FRAME_EXTENTS", "_NET_WM_USER_TIME", "_NET_WM_STATE_FULLSCREEN",
                              "_MOTIF_WM_HINTS", "XdndAware", "UTF8_STRING", "CLIPBOARD" })
        XInternAtom (display, name, False);

    XSync (display, False);
}
} // namespace qsp::test
