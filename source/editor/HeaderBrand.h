#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QSP
{
/** The maker's and the product's names on one baseline; no background, no mouse handling. */
class HeaderBrand : public juce::Component
{
public:
    HeaderBrand() = default;
    ~HeaderBrand() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBrand)
};
}
