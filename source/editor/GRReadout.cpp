/*
 * Paints the gain-reduction box: a rounded sunken fill with a thin outline, the caption at the
 * left, and `valueText` in bold, right-aligned over the rest of the width.
 */
#include "editor/GRReadout.h"

namespace QSP
{
GRReadout::~GRReadout() = default;

void GRReadout::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (Design::bgSunken);
    g.fillRoundedRectangle (bounds, 3.0f);

    g.setColour (Design::outline);
    // Shrinking by half a pixel keeps the 0.7-wide stroke, which is centred on the path, inside
    // the bounds rather than clipped at the edge.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 0.7f);

    // Insets of 8 at the sides and 2 at top and bottom, clamped at zero for a tiny box. In a 112
    // by 24 box the caption takes 24 of the 96, and the value gets 72.
    auto inner = juce::Rectangle<float> (8.0f, 2.0f, juce::jmax (0.0f, bounds.getWidth() - 16.0f),
                                         juce::jmax (0.0f, bounds.getHeight() - 4.0f));
    const auto caption = inner.removeFromLeft (juce::jmin (24.0f, inner.getWidth()));

    g.setColour (Design::textSecondary);
    g.setFont (Design::labelFont());
    g.drawText ("GR", caption, juce::Justification::centredLeft, false);

    g.setColour (Design::textPrimary);
    g.setFont (juce::Font (juce::FontOptions (16.0f).withStyle ("Bold")));
    g.drawText (valueText, inner, juce::Justification::centredRight, false);
}
}
