// The window manager's atoms on the tests' Xvfb, before any test opens a window (see WindowManagerAtoms.h).
#include <gtest/gtest.h>

#include "WindowManagerAtoms.h"

#include <cstdlib>

namespace
{
class WindowManagerAtoms : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        qsp::test::createWindowManagerAtoms (display);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    Display* display = nullptr;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment (new WindowManagerAtoms);
}
