// Runs each test binary inside a fresh temporary HOME, so presets and crash logs never touch the
// real user's folders, and with JUCE's message manager available.
#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const auto home = qsp::test::useTemporaryHome ("quellspan-test-home");
    if (home.empty())
        return 2;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    qsp::test::removeTemporaryHome (home);
    return result;
}
