// The built app's window as a desktop sees it on a private X server: its WM_CLASS is the class its desktop
// entry names (StartupWMClass), so docks tie the window to the menu entry, and it carries the entry's icon.
#include "ChildProcesses.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <optional>

namespace
{
using namespace qsp::test::host;

// The two WM_CLASS strings. The class name is the one compared with the desktop entry's
// StartupWMClass.
struct WindowClass
{
    juce::String name, className;
};

/** The WM_CLASS of each top-level window on the display that has one. */
std::vector<std::pair<Window, WindowClass>> classedWindows (Display* display)
{
    std::vector<std::pair<Window, WindowClass>> result;
    // XQueryTree returns its children array allocated by Xlib, which is freed with XFree after the
    // loop. A zero return gives an empty list.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XClassHint hint {};
        // Windows with no class hint are skipped. Both hint strings are copied into juce::String
        // before they are freed.
        if (XGetClassHint (display, children[i], &hint) != 0)
        {
            result.push_back ({ children[i], { hint.res_name, hint.res_class } });
            XFree (hint.res_name);
            XFree (hint.res_class);
        }
    }
    XFree (children);
    return result;
}

/** Width, height and the number of opaque pixels of the window's _NET_WM_ICON. */
struct Icon
{
    unsigned long width = 0, height = 0, opaquePixels = 0;
};

std::optional<Icon> iconOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Asks for up to 1 << 20 CARDINAL items in one request. A failed read, or one that returns no
    // data, gives nullopt.
    const auto atom = XInternAtom (display, "_NET_WM_ICON", False);
    if (XGetWindowProperty (display, window, atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &items, &remaining, &data) != Success
        || data == nullptr)
        return std::nullopt;

    const auto* values = reinterpret_cast<const unsigned long*> (data);
    Icon icon;
    // The property begins with width and height. Each later item is one ARGB pixel, counted as
    // opaque when its top byte, the alpha, is 0xff.
    if (items >= 2)
    {
        icon = { values[0], values[1], 0 };
        for (unsigned long i = 2; i < items; ++i)
            icon.opaquePixels += ((values[i] >> 24) & 0xff) == 0xff; // Xlib widens each 32-bit item, sign and all
    }
    XFree (data);
    return icon;
}

// Returns the trimmed text after the first '=' on the first StartupWMClass line of the desktop
// entry, or an empty string when there is none.
juce::String startupWmClass()
{
    juce::StringArray lines;
    juce::File (QSP_DESKTOP_ENTRY).readLines (lines);
    for (const auto& line : lines)
        if (line.startsWith ("StartupWMClass="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

TEST (StandaloneWindow, BelongsToItsDesktopEntryAndShowsItsIcon)
{
    // A uniquely named scratch folder holds the private home and both logs, and is deleted at the
    // end.
    const auto scratch = juce::File::createTempFile ("").getSiblingFile ("quellspan-window-" + juce::Uuid().toString());
    const auto home = scratch.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    const VirtualDisplay server (scratch.getChildFile ("xvfb.log"));
    ASSERT_TRUE (server.ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();

    const auto appLog = scratch.getChildFile ("app.log");
    // HOME and XDG_CONFIG_HOME point into the scratch folder so the app uses no real user
    // settings, and DISPLAY sends its window to the private server.
    Child app ({ QSP_STANDALONE_APP },
               environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                  "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                                  "DISPLAY=" + server.display().toStdString() }),
               appLog);
    ASSERT_TRUE (app.started());
    waitUntilAppIsUp (app);
    // The test goes on only once the app catches SIGTERM, which the failure message says has to
    // happen within 60 seconds.
    ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "not up after 60 s:\n" << appLog.loadFileAsString();

    auto* display = XOpenDisplay (server.display().toRawUTF8());
    ASSERT_NE (display, nullptr);

    const auto expectedClass = startupWmClass();
    EXPECT_EQ (expectedClass, "Velmora-quellspan") << "the desktop entry names no StartupWMClass";

    // Only the root's direct children are searched. The window whose class equals the entry's
    // StartupWMClass is taken to be the app's.
    const auto windows = classedWindows (display);
    const auto appWindow = std::find_if (windows.begin(), windows.end(),
                                         [&] (const auto& w) { return w.second.className == expectedClass; });
    ASSERT_NE (appWindow, windows.end()) << "no window of class " << expectedClass << "; first: "
                                         << (windows.empty() ? juce::String ("none") : windows.front().second.className);
    EXPECT_EQ (appWindow->second.name, "velmora-quellspan");

    const auto icon = iconOf (display, appWindow->first);
    ASSERT_TRUE (icon.has_value()) << "no _NET_WM_ICON";
    EXPECT_EQ (icon->width, 128u);
    EXPECT_EQ (icon->height, 128u);
    // A 128 by 128 icon has 16384 pixels, so more than 8192 of them must be opaque.
    EXPECT_GT (icon->opaquePixels, 128u * 128u / 2) << "the icon is mostly empty: the drawing is missing";

    XCloseDisplay (display);
    // The display connection is closed before the app is asked to quit.
    EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
    scratch.deleteRecursively();
}
} // namespace
