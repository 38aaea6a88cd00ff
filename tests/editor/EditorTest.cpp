// The window as a whole: layout, the bound controls, the readouts and the drawing.
#include "EditorTestSupport.h"

namespace
{
using qsp::test::EditorFixture;

TEST_F (EditorFixture, LaysOutEveryControlAtItsFixedPlace)
{
    auto p = probe();
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 840, 592));

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &p.mainLevel(), { 16, 88, 348, 24 } },
        { &p.sidechainLevel(), { 364, 88, 348, 24 } },
        { &p.readout(), { 712, 88, 112, 24 } },
        { &p.navigator(), { 16, 48, 808, 32 } },
        { &p.display(), { 16, 120, 808, 248 } },
        { &p.autoSensitivity(), { 133, 508, 69, 24 } },
        { &p.autoRelease(), { 436, 508, 69, 24 } },
        { &p.modeButton (0), { 598, 508, 75, 24 } },
        { &p.modeButton (1), { 673, 508, 75, 24 } },
        { &p.modeButton (2), { 748, 508, 75, 24 } },
        { &p.status(), { 16, 536, 808, 24 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getTitle();
}
}
