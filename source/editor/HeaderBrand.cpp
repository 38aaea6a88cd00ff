/*
 * Draws two names on one line in a single bold font of height 18. The first is in the primary text
 * colour, in a box exactly as wide as its measured advance. The second is in the accent colour and
 * starts two space-widths after the first, taking the rest of the width. Nothing else is painted.
 */
#include "editor/HeaderBrand.h"

namespace QSP
{
namespace
{
    const juce::String MAKER_NAME { "Velmora" };
    const juce::String PRODUCT_NAME { "Quellspan" };

    float advanceWidth (const juce::Font& font, const juce::String& text)
    {
        // Measured with the same font that is set on the Graphics, so the first box fits the drawn
        // text and the second name starts at a matching offset.
        return juce::GlyphArrangement::getStringWidth (font, text);
    }
}

HeaderBrand::~HeaderBrand() = default;

void HeaderBrand::paint (juce::Graphics& g)
{
    const auto font = juce::Font (juce::FontOptions (18.0f, juce::Font::plain).withStyle ("Bold"));
    g.setFont (font);

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto makerWidth = advanceWidth (font, MAKER_NAME);
    // The gap is two spaces of the same font, so it scales with it.
    const auto productX = makerWidth + advanceWidth (font, "  ");

    g.setColour (Design::textPrimary);
    g.drawText (MAKER_NAME, juce::Rectangle<float> (0.0f, 0.0f, makerWidth, height),
                juce::Justification::centredLeft, false);

    g.setColour (Design::accent);
    g.drawText (PRODUCT_NAME, juce::Rectangle<float> (productX, 0.0f, width - productX, height),
                juce::Justification::centredLeft, false);
}
}
