#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QSP
{
/** One row of preset browsing: a previous chevron, the preset name with a menu mark, a next chevron.
    Only where the button is released counts; its owner sets the three callbacks and the name. */
class PresetNavigator : public juce::Component
{
public:
    enum class ChevronDir
    {
        Left = 0,
        Right = 1,
        Down = 2
    };

    PresetNavigator();
    ~PresetNavigator() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onPrevious;
    std::function<void()> onNameClicked;
    std::function<void()> onNext;
    juce::String presetName { "Default" };

private:
    /** The zone under a point: 0 outside, 1 previous, 2 name, 3 next. */
    int regionAt (juce::Point<float> position) const noexcept;
    float chevronWidth() const noexcept;

    static void drawHoverRegion (juce::Graphics& g, const juce::Rectangle<float>& area, float radius, bool roundLeft,
                                 bool roundRight);
    static void drawChevron (juce::Graphics& g, const juce::Rectangle<float>& area, ChevronDir direction,
                             juce::Colour colour);

    int hoverRegion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetNavigator)
};
}
