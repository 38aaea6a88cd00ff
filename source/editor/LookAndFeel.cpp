/*
 * Gives the editor its look. The constructor puts the palette on JUCE's slider text boxes, text
 * editors, labels and toggle buttons, mostly with transparent backgrounds and outlines so that
 * controls sit on the window's own fill. drawRotarySlider paints the knob from scratch: a shaded
 * disc with a rim and an inner ring, a full-sweep track, a value arc and a pointer. Every size is
 * scaled from the smaller side of the box, and dimmer colours are used when the slider is
 * disabled.
 */
#include "editor/LookAndFeel.h"

namespace QSP
{
juce::Font Design::labelFont()
{
    return juce::Font (juce::FontOptions (11.0f, juce::Font::plain).withStyle ("Bold"));
}

namespace
{
    /** The knob's own colours; its body, rim and ring greys are not palette entries. */
    struct KnobColours
    {
        // The top, middle and bottom stops of the body's radial gradient, then the colours of the
        // rim, the inner ring, the unfilled track, the filled arc and the pointer.
        juce::Colour bodyTop, bodyMiddle, bodyBottom, rim, innerRing, track, valueArc, pointer;
    };

    KnobColours knobColours (bool enabled)
    {
        if (enabled)
            return { juce::Colour (0xFF4A5058), juce::Colour (0xFF2A2E36), juce::Colour (0xFF15171B),
                     juce::Colour (0xFF0A0C10), juce::Colour (0x8C3A4048), Design::outline, Design::accent,
                     Design::textPrimary };

        // Disabled: the body's stops carry partial alpha, so the fill beneath shows through. The
        // arc and the pointer both fall to the tertiary grey, so the value reads only faintly.
        return { juce::Colour (0xB23A4048), juce::Colour (0xB21F2228), juce::Colour (0xB20E1014),
                 juce::Colour (0xFF0A0C10), juce::Colour (0x403A4048), Design::outline.withAlpha (0.5f),
                 Design::textTertiary, Design::textTertiary };
    }

    juce::Path arc (float cx, float cy, float radius, float from, float to)
    {
        juce::Path path;
        // Angles are in radians, clockwise from twelve o'clock as JUCE counts them. The true
        // starts a new subpath rather than joining a line from the path's origin.
        path.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return path;
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        // Rounded ends cap both ends of the track and make a zero-length arc into a dot.
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }
}

LookAndFeel::LookAndFeel()
{
    // The selection highlight for slider text boxes and text editors alike.
    const auto highlight = Design::accent.withAlpha (0.3f);
    const auto clear = juce::Colours::transparentBlack;

    setColour (juce::Slider::textBoxTextColourId, Design::textPrimary);
    // Transparent boxes let the value text sit straight on the window's fill.
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, highlight);
    setColour (juce::TextEditor::backgroundColourId, clear);
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, clear);
    setColour (juce::TextEditor::highlightColourId, highlight);
    setColour (juce::TextEditor::highlightedTextColourId, Design::textPrimary);
    setColour (juce::TextEditor::textColourId, Design::textPrimary);
    setColour (juce::CaretComponent::caretColourId, Design::accent);
    setColour (juce::Label::textColourId, Design::textSecondary);
    setColour (juce::Label::backgroundColourId, clear);
    setColour (juce::Label::outlineColourId, clear);
    setColour (juce::Label::backgroundWhenEditingColourId, clear);
    setColour (juce::Label::outlineWhenEditingColourId, clear);
    setColour (juce::Label::textWhenEditingColourId, Design::textPrimary);
    setColour (juce::ToggleButton::textColourId, Design::textSecondary);
    setColour (juce::ToggleButton::tickColourId, Design::accent);
    setColour (juce::ToggleButton::tickDisabledColourId, Design::textTertiary);
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Six pixels come off the smaller side as margin for the strokes. For example, an 85 by 86
    // area gives s = 79, r = 39.5, body radius b = 27.65 and arc radius 36.34, so the arcs run
    // outside the body.
    const auto s = (float) juce::jmin (width, height) - 6.0f;
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto r = s / 2.0f;
    const auto b = 0.7f * r;
    const auto arcRadius = 0.92f * r;
    // sliderPos runs from 0 to 1 across the sweep, so 0.5 points halfway between the start and end
    // angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto knob = knobColours (slider.isEnabled());

    // A radial gradient (the true) centred up and left of the middle, running to a point 1.05 b
    // below the centre. The middle grey sits at 55% of that distance.
    juce::ColourGradient body (knob.bodyTop, cx - 0.25f * b, cy - 0.3f * b,
                               knob.bodyBottom, cx, cy + 1.05f * b, true);
    body.addColour (0.55, knob.bodyMiddle);
    g.setGradientFill (body);
    g.fillEllipse (cx - b, cy - b, 2.0f * b, 2.0f * b);

    g.setColour (knob.rim);
    g.drawEllipse (cx - b, cy - b, 2.0f * b, 2.0f * b, 1.5f);

    const auto ring = 0.8f * b;
    g.setColour (knob.innerRing);
    g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 0.7f);

    g.setColour (knob.track);
    // The track is 4.5% of s but at least 2.5 thick: 3.56 for s = 79.
    g.strokePath (arc (cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle), roundStroke (juce::jmax (0.045f * s, 2.5f)));

    // Stroked at every value, also at the start angle, where it is a round dot.
    g.setColour (knob.valueArc);
    // The value arc is thicker than the track, 7.5% of s but at least 4: 5.93 for s = 79.
    g.strokePath (arc (cx, cy, arcRadius, rotaryStartAngle, angle), roundStroke (juce::jmax (0.075f * s, 4.0f)));

    // A unit vector in the same clockwise-from-twelve convention with y growing downwards, so
    // angle 0 points straight up.
    const juce::Point<float> direction { std::sin (angle), -std::cos (angle) };
    const juce::Point<float> centre { cx, cy };
    g.setColour (knob.pointer);
    // The pointer runs from 0.42 b to 0.92 b out from the centre, inside the body, at least 2.5
    // thick.
    g.drawLine ({ centre + direction * (0.42f * b), centre + direction * (0.92f * b) }, juce::jmax (0.055f * s, 2.5f));
}
}
