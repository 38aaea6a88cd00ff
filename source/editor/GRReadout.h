#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QSP
{
/** The gain-reduction readout: a sunken box with the caption "GR" and the value at its right.
    Its owner sets `valueText` and repaints it only when the text changed. */
class GRReadout : public juce::Component
{
public:
    GRReadout() = default;
    ~GRReadout() override;

    void paint (juce::Graphics& g) override;

    juce::String valueText { "0.0 dB" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRReadout)
};
}
