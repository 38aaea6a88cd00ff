/*
 * Splits one row into three zones by horizontal position: a previous chevron on the left, the
 * preset name with a menu mark in the middle, and a next chevron on the right. Mouse moves keep
 * track of the hovered zone and repaint only when it changes. A release calls the callback of the
 * zone under the pointer. Painting draws the background, the hover tint, the dividers, the
 * chevrons (lit when their zone is hovered) and the fitted name.
 */
#include "editor/PresetNavigator.h"

namespace QSP
{
namespace
{
// Region codes share the plain int stored in hoverRegion, whose initial 0 means nothing is
// hovered.
constexpr int noRegion = 0;
constexpr int previousRegion = 1;
constexpr int nameRegion = 2;
constexpr int nextRegion = 3;

// Each chevron zone is at most 32 px wide, so the name zone is whatever is left between two of
// them.
constexpr float chevronZoneWidth = 32.0f;
constexpr float menuMarkWidth = 16.0f;
constexpr float cornerSize = 4.0f;
constexpr float lineThickness = 0.7f;

juce::Colour hoverColour()
{
    // The accent colour at alpha 0x1A, about a tenth opaque, keeps the hover tint faint under the
    // strokes drawn over it.
    return Design::accent.withAlpha ((juce::uint8) 0x1A);
}
}

PresetNavigator::PresetNavigator()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetNavigator::~PresetNavigator() = default;

float PresetNavigator::chevronWidth() const noexcept
{
    // On a component narrower than 32 px, each chevron zone spans the whole width.
    return juce::jmin ((float) getWidth(), chevronZoneWidth);
}

int PresetNavigator::regionAt (juce::Point<float> position) const noexcept
{
    // A release after dragging off the component lands outside the bounds and returns noRegion, so
    // it triggers nothing.
    if (! getLocalBounds().toFloat().contains (position))
        return noRegion;

    // Below 64 pixels the chevron zones overlap; the previous one wins there.
    const auto c = chevronWidth();
    if (position.x < c)
        return previousRegion;
    if (position.x >= (float) getWidth() - c)
        return nextRegion;
    return nameRegion;
}

void PresetNavigator::mouseMove (const juce::MouseEvent& e)
{
    const auto region = regionAt (e.position);
    // Repaints only when the hovered zone changes, not on every pixel of movement.
    if (region != hoverRegion)
    {
        hoverRegion = region;
        repaint();
    }
}

void PresetNavigator::mouseExit (const juce::MouseEvent&)
{
    // Clears the hover so no zone stays lit after the pointer leaves.
    if (hoverRegion != noRegion)
    {
        hoverRegion = noRegion;
        repaint();
    }
}

void PresetNavigator::mouseUp (const juce::MouseEvent& e)
{
    // An owner may leave any callback unset; an empty one is skipped rather than called.
    const auto call = [] (const std::function<void()>& callback)
    {
        if (callback)
            callback();
    };

    switch (regionAt (e.position))
    {
        case previousRegion: call (onPrevious); break;
        case nameRegion: call (onNameClicked); break;
        case nextRegion: call (onNext); break;
        default: break;
    }
}

void PresetNavigator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto c = chevronWidth();
    // Width of the name zone, w minus both full chevron zones, never below 0: w = 200 gives 136,
    // and w = 50 gives 0.
    const auto m = juce::jmax (juce::jmax (w - chevronZoneWidth, 0.0f) - chevronZoneWidth, 0.0f);
    const auto leftZone = juce::Rectangle<float> (0.0f, 0.0f, c, h);
    const auto rightZone = juce::Rectangle<float> (w - c, 0.0f, c, h);

    g.setColour (Design::bgRaised);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);
    g.setColour (Design::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), cornerSize,
                            lineThickness);

    // Each chevron tint rounds only its outer corners, so it follows the outline's rounded ends.
    if (hoverRegion == previousRegion)
        drawHoverRegion (g, leftZone, cornerSize, true, false);
    else if (hoverRegion == nextRegion)
        drawHoverRegion (g, rightZone, cornerSize, false, true);
    else if (hoverRegion == nameRegion)
    {
        g.setColour (hoverColour());
        // Fills the name zone inset by 1 px so the tint stays inside the divider lines and the
        // outline.
        g.fillRect (chevronZoneWidth + 1.0f, 1.0f, juce::jmax (m - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    }

    g.setColour (Design::outline);
    // The dividers sit on the inner edges of the chevron zones, stopping 6 px short of the top and
    // bottom.
    g.drawLine (c, 6.0f, c, h - 6.0f, lineThickness);
    g.drawLine (w - c, 6.0f, w - c, h - 6.0f, lineThickness);

    const auto chevronColour = [this] (int region)
    { return hoverRegion == region ? Design::accent : Design::textSecondary; };
    drawChevron (g, leftZone, ChevronDir::Left, chevronColour (previousRegion));
    drawChevron (g, rightZone, ChevronDir::Right, chevronColour (nextRegion));

    // The menu mark takes the rightmost 16 px of the name zone, or all of it if narrower; at w =
    // 200 the text gets x 32 to 152 and the mark 152 to 168.
    const auto s = juce::jmin (m, menuMarkWidth);
    g.setColour (Design::textPrimary);
    g.setFont (juce::Font (juce::FontOptions (14.0f, juce::Font::plain)));
    // The name is kept to one line, squeezed horizontally down to 90% of its width before JUCE
    // truncates it.
    g.drawFittedText (presetName, juce::Rectangle<int> ((int) chevronZoneWidth, 0, juce::roundToInt (m - s),
                                                        juce::roundToInt (h)),
                      juce::Justification::centred, 1, 0.9f);

    const auto menuMark = juce::Rectangle<float> (chevronZoneWidth + m - s, 0.0f, s, h);
    drawChevron (g, menuMark.withSizeKeepingCentre (10.0f, 8.0f), ChevronDir::Down, chevronColour (nameRegion));
}

void PresetNavigator::drawHoverRegion (juce::Graphics& g, const juce::Rectangle<float>& area, float radius,
                                       bool roundLeft, bool roundRight)
{
    const auto r = juce::Rectangle<float> (area.getX() + 1.0f, area.getY() + 1.0f,
                                           juce::jmax (area.getWidth() - 2.0f, 0.0f),
                                           juce::jmax (area.getHeight() - 2.0f, 0.0f));
    g.setColour (hoverColour());

    // Exactly one rounded side gives a path with only those corners curved; otherwise a plain
    // rectangle is filled.
    if (roundLeft != roundRight)
    {
        juce::Path shape;
        shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, roundLeft,
                                   roundRight, roundLeft, roundRight);
        g.fillPath (shape);
    }
    else
    {
        g.fillRect (r);
    }
}

void PresetNavigator::drawChevron (juce::Graphics& g, const juce::Rectangle<float>& area, ChevronDir direction,
                                   juce::Colour colour)
{
    const auto p = area.getCentre();
    std::array<juce::Point<float>, 3> points;

    // Each chevron is two strokes through three points, 5.4 wide and 9 tall (the down one lies on its side).
    switch (direction)
    {
        case ChevronDir::Left:
            points = { { { p.x + 2.7f, p.y - 4.5f }, { p.x - 2.7f, p.y }, { p.x + 2.7f, p.y + 4.5f } } };
            break;
        case ChevronDir::Right:
            points = { { { p.x - 2.7f, p.y - 4.5f }, { p.x + 2.7f, p.y }, { p.x - 2.7f, p.y + 4.5f } } };
            break;
        case ChevronDir::Down:
            points = { { { p.x - 4.5f, p.y - 2.25f }, { p.x, p.y + 2.25f }, { p.x + 4.5f, p.y - 2.25f } } };
            break;
    }

    juce::Path path;
    path.startNewSubPath (points[0]);
    path.lineTo (points[1]);
    path.lineTo (points[2]);

    g.setColour (colour);
    // A 1.4 px stroke with rounded caps and curved joins keeps the small chevrons from looking
    // jagged.
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}
