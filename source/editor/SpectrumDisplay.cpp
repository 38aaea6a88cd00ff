#include "editor/SpectrumDisplay.h"
#include "editor/Palette.h"

#include <cmath>
#include <optional>
#include <vector>

namespace QSP
{

namespace
{
namespace ID = QSP::Params::ID;

struct Pt
{
    float x, y;
};

constexpr int numDisplayPoints = 256;
constexpr float log10Of20Hz = 1.30103f;
constexpr float decades = 3.0f;
constexpr float minHz = 20.0f;
constexpr float maxHz = 20000.0f;

// Magnitudes are raw 4096-point values: 2048 is a full-scale sine, the display's 0 dB.
constexpr float fullScaleMagnitude = 2048.0f;
constexpr float displayRangeDb = 100.0f;
// -80 dB on the display scale; anything quieter decays towards the bottom instead of hovering there.
constexpr float magnitudeFloor = 0.2048f;

// 36 dB of reduction or more hangs down a third of the plot.
constexpr float fullReductionDb = 36.0f;
constexpr float reductionDepthFraction = 0.33f;

constexpr float edgeGrabPx = 8.0f;

const std::array<float, 7> GRID_HZ { 30.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f, 20000.0f };

const std::array<float, numDisplayPoints> displayPointHz = []
{
    std::array<float, numDisplayPoints> hz {};
    for (size_t i = 0; i < hz.size(); ++i)
        hz[i] = std::pow (10.0f, (float) i / 255.0f * decades + log10Of20Hz);
    return hz;
}();

const juce::Colour COLOUR_BG = QSP::Design::bgSunken;
const juce::Colour COLOUR_GRID = QSP::Design::outline;
const juce::Colour COLOUR_GRID_TEXT = QSP::Design::textTertiary;
const juce::Colour COLOUR_MAIN_INPUT = QSP::Design::sidechain;
const juce::Colour COLOUR_OUTPUT = QSP::Design::output;
const juce::Colour COLOUR_REDUCTION = QSP::Design::reduction;
const juce::Colour COLOUR_REDUCTION_FILL = QSP::Design::reduction.withAlpha ((juce::uint8) 0x38);
const juce::Colour COLOUR_RANGE_OUTSIDE_DIM { 0x66000000 };
const juce::Colour COLOUR_RANGE_EDGE = QSP::Design::outlineStrong;
const juce::Colour COLOUR_RANGE_EDGE_HOVER = QSP::Design::textPrimary;

using DisplayPoints = std::array<float, numDisplayPoints>;

// How close a falling value must come to where it is heading before it is put there: far below what a pixel
// shows (-200 dB of full scale, a millionth of a dB of reduction), and far above the denormals a decay
// would otherwise crawl through. A settled value then stays bit-identical and the picture needs no repaint.
constexpr float magnitudeSettleDistance = fullScaleMagnitude * 1.0e-10f;
constexpr float reductionSettleDistanceDb = 1.0e-6f;

/** Rises at once, falls by the release coefficient per tick and stops where it was heading once within
    settleDistance of it. */
float applyBallistics (float shown, float incoming, float release, float settleDistance) noexcept
{
    if (incoming >= shown)
        return incoming;

    const auto fallen = shown * release + (1.0f - release) * incoming;
    return fallen - incoming <= settleDistance ? incoming : fallen;
}

float silencedBelowFloor (float magnitude) noexcept
{
    return magnitude < magnitudeFloor ? 0.0f : magnitude;
}

/** Whether every shown value already is what is published (magnitudes below the floor count as silence),
    so that a tick would change none of them. Stops at the first difference. */
template <size_t size>
bool showsExactly (const std::array<std::atomic<float>, size>& published, const std::array<float, size>& shown,
                   size_t count, bool floored) noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto value = published[i].load (std::memory_order_relaxed);
        if (! juce::exactlyEqual (floored ? silencedBelowFloor (value) : value, shown[i]))
            return false;
    }
    return true;
}

/** One value per display point: the loudest bin of the point's band, or, where the band is narrower
    than a bin, the two nearest bins interpolated. Bin 0 (DC) is never used. */
DisplayPoints condenseToDisplayPoints (const float* source, int highestBin, float binWidth) noexcept
{
    DisplayPoints values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto f = displayPointHz[i];
        const auto lo = i == 0 ? f : std::sqrt (displayPointHz[i - 1] * f);
        const auto hi = i == values.size() - 1 ? f : std::sqrt (f * displayPointHz[i + 1]);
        const auto loBin = juce::jmax (1, (int) std::floor (lo / binWidth));
        const auto hiBin = juce::jlimit (1, highestBin, (int) std::ceil (hi / binWidth));

        if (loBin < hiBin)
        {
            auto loudest = 0.0f;
            for (auto k = loBin; k <= hiBin; ++k)
                loudest = juce::jmax (loudest, source[k]);
            values[i] = loudest;
        }
        else
        {
            const auto p = f / binWidth;
            const auto k = juce::jlimit (1, highestBin - 1, (int) std::floor (p));
            const auto frac = juce::jlimit (0.0f, 1.0f, p - (float) k);
            values[i] = (1.0f - frac) * source[k] + frac * source[k + 1];
        }
    }

    return values;
}

/** Two passes of a five-tap binomial filter; the ends repeat the outermost values. */
void smoothDisplayPoints (DisplayPoints& values) noexcept
{
    constexpr int last = numDisplayPoints - 1;
    const auto at = [] (const DisplayPoints& v, int i) { return v[(size_t) juce::jlimit (0, last, i)]; };

    for (int pass = 0; pass < 2; ++pass)
    {
        DisplayPoints smoothed;
        for (int i = 0; i <= last; ++i)
            smoothed[(size_t) i] = (at (values, i - 2) + 4.0f * at (values, i - 1) + 6.0f * at (values, i)
                                    + 4.0f * at (values, i + 1) + at (values, i + 2))
                                   / 16.0f;
        values = smoothed;
    }
}

/** A uniform Catmull-Rom spline through the points, written as cubic Bezier segments. */
void appendSmoothPath (juce::Path& path, const std::vector<Pt>& points)
{
    const auto n = points.size();
    if (n < 2)
        return;

    const auto at = [&points, n] (size_t i, int offset)
    {
        const auto j = juce::jlimit<std::ptrdiff_t> (0, (std::ptrdiff_t) n - 1, (std::ptrdiff_t) i + offset);
        return juce::Point<float> (points[(size_t) j].x, points[(size_t) j].y);
    };

    path.startNewSubPath (at (0, 0));
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto c1 = at (i, 0) + (at (i, 1) - at (i, -1)) / 6.0f;
        const auto c2 = at (i, 1) - (at (i, 2) - at (i, 0)) / 6.0f;
        path.cubicTo (c1, c2, at (i, 1));
    }
}

/** A path of 255 cubic segments holds seven floats per segment; reserving avoids regrowth per paint. */
juce::Path emptyCurvePath()
{
    juce::Path path;
    path.preallocateSpace (8 * numDisplayPoints);
    return path;
}

/** The stroke of a curve and, when given a fill colour, the area between it and the edge at closeAtY. */
void drawCurve (juce::Graphics& g, const std::vector<Pt>& points, float closeAtY, std::optional<juce::Colour> fillColour,
                juce::Colour strokeColour, float thickness)
{
    auto stroke = emptyCurvePath();
    appendSmoothPath (stroke, points);

    if (fillColour.has_value())
    {
        auto area = emptyCurvePath();
        appendSmoothPath (area, points);
        area.lineTo (points.back().x, closeAtY);
        area.lineTo (points.front().x, closeAtY);
        area.closeSubPath();
        g.setColour (*fillColour);
        g.fillPath (area);
    }

    g.setColour (strokeColour);
    g.strokePath (stroke, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::String gridLabel (float hz)
{
    return hz >= 1000.0f ? juce::String (juce::roundToInt (hz / 1000.0f)) + "k" : juce::String (juce::roundToInt (hz));
}
}

//==============================================================================
SpectrumDisplay::SpectrumDisplay (QSP::PluginProcessor& p)
    : processor (p),
      // Looked up once: the tree's parameters live as long as the processor, and every tick reads them.
      lowHzValue (p.getParameterTree().getRawParameterValue (ID::activeRangeLow)),
      highHzValue (p.getParameterTree().getRawParameterValue (ID::activeRangeHigh)),
      listenValue (p.getParameterTree().getRawParameterValue (ID::listen))
{
    inputSpectrum.fill (0.0f);
    outputSpectrum.fill (0.0f);
    reductionSpectrum.fill (0.0f);
    spectrumRelease = 0.85f;
    reductionRelease = 0.5f;

    // paint fills every pixel, so the 30 Hz repaints need not redraw the editor behind the display.
    setOpaque (true);

    processor.getEngine().addDisplayReader();
    tick.emplace (static_cast<QSP::SharedTick::Client&> (*this)); // the base is private
}

SpectrumDisplay::~SpectrumDisplay()
{
    tick.reset();
    processor.getEngine().removeDisplayReader();
}

void SpectrumDisplay::resized()
{
    plotArea = { 4, 4, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 18) };
    sizeOnlyLayers = {};
}

void SpectrumDisplay::timerCallback()
{
    // Both checks run every tick: each keeps its own copy up to date.
    const auto levelsMoved = decayTowardsPublishedData();
    const auto rangeOrRateMoved = rangeOrSampleRateChanged();
    const auto listening = listenValue != nullptr && listenValue->load() > 0.5f;
    const auto listenMoved = listening != showsListeningHint;
    showsListeningHint = listening;

    // Hover and drags repaint from the mouse handlers; everything else the picture shows is checked here.
    if (levelsMoved || rangeOrRateMoved || listenMoved)
        repaint();
}

bool SpectrumDisplay::decayTowardsPublishedData()
{
    // Bins of another frame size mean other frequencies: start that picture from silence.
    const QSP::FrameSize frame { processor.getEngine().frameOrder.load() };
    bool changed = frame.order != shownFrame.order;
    if (changed)
    {
        inputSpectrum.fill (0.0f);
        outputSpectrum.fill (0.0f);
        reductionSpectrum.fill (0.0f);
        shownFrame = frame;
    }

    // A settled display shows exactly what is published; checking that reads the data once and writes nothing.
    const auto displayBins = (size_t) frame.displayBins(), bins = (size_t) frame.bins();
    if (! changed && showsExactly (processor.getEngine().inputAnalyser.magnitudes, inputSpectrum, displayBins, true)
        && showsExactly (processor.getEngine().outputAnalyser.magnitudes, outputSpectrum, displayBins, true)
        && showsExactly (processor.getEngine().reductionDb, reductionSpectrum, bins, false))
        return false;

    for (size_t i = 0; i < displayBins; ++i)
    {
        const auto in = silencedBelowFloor (processor.getEngine().inputAnalyser.magnitudes[i].load (std::memory_order_relaxed));
        const auto out = silencedBelowFloor (processor.getEngine().outputAnalyser.magnitudes[i].load (std::memory_order_relaxed));
        const auto shownIn = applyBallistics (inputSpectrum[i], in, spectrumRelease, magnitudeSettleDistance);
        const auto shownOut = applyBallistics (outputSpectrum[i], out, spectrumRelease, magnitudeSettleDistance);
        if (! juce::exactlyEqual (shownIn, inputSpectrum[i]) || ! juce::exactlyEqual (shownOut, outputSpectrum[i]))
            changed = true;
        inputSpectrum[i] = shownIn;
        outputSpectrum[i] = shownOut;
    }

    for (size_t k = 0; k < bins; ++k)
    {
        const auto shown = applyBallistics (reductionSpectrum[k], processor.getEngine().reductionDb[k].load (std::memory_order_relaxed),
                                            reductionRelease, reductionSettleDistanceDb);
        if (! juce::exactlyEqual (shown, reductionSpectrum[k]))
            changed = true;
        reductionSpectrum[k] = shown;
    }

    return changed;
}

bool SpectrumDisplay::rangeOrSampleRateChanged()
{
    const auto low = currentLowHz();
    const auto high = currentHighHz();
    const auto sampleRate = processor.getEngine().currentSampleRate.load();

    const auto changed = ! juce::exactlyEqual (low, shownLowHz) || ! juce::exactlyEqual (high, shownHighHz)
                         || ! juce::exactlyEqual (sampleRate, shownSampleRate);
    shownLowHz = low;
    shownHighHz = high;
    shownSampleRate = sampleRate;
    return changed;
}

//==============================================================================
float SpectrumDisplay::hzToX (float hz) const
{
    const auto plot = plotArea.toFloat();
    if (hz <= 0.0f)
        return plot.getX();

    return plot.getX() + plot.getWidth() * juce::jlimit (0.0f, 1.0f, (std::log10 (hz) - log10Of20Hz) / decades);
}

float SpectrumDisplay::xToHz (float x) const
{
    const auto plot = plotArea.toFloat();
    if (plot.getWidth() <= 0.0f)
        return minHz;

    const auto t = (x - plot.getX()) / plot.getWidth();
    if (t < 0.0f)
        return std::pow (10.0f, log10Of20Hz);

    return std::pow (10.0f, juce::jmin (t, 1.0f) * decades + log10Of20Hz);
}

float SpectrumDisplay::magnitudeToY (float magnitude) const
{
    const auto plot = plotArea.toFloat();
    const auto m = magnitude / fullScaleMagnitude;
    const auto level = m > 0.0f ? juce::jmax (20.0f * std::log10 (m), -displayRangeDb) + displayRangeDb : 0.0f;
    return plot.getBottom() - juce::jlimit (0.0f, 1.0f, level / displayRangeDb) * plot.getHeight();
}

float SpectrumDisplay::reductionToY (float reductionDb) const
{
    const auto plot = plotArea.toFloat();
    return plot.getY() + plot.getHeight() * reductionDepthFraction * juce::jlimit (0.0f, 1.0f, reductionDb / fullReductionDb);
}

float SpectrumDisplay::currentLowHz() const
{
    return lowHzValue != nullptr ? lowHzValue->load() : minHz;
}

float SpectrumDisplay::currentHighHz() const
{
    return highHzValue != nullptr ? highHzValue->load() : maxHz;
}

//==============================================================================
void SpectrumDisplay::paint (juce::Graphics& g)
{
    drawSizeOnlyLayers (g);
    drawSpectrumCurve (g, inputSpectrum, COLOUR_MAIN_INPUT, true);
    drawSpectrumCurve (g, outputSpectrum, COLOUR_OUTPUT, false);
    drawReduction (g);
    drawRange (g);
    if (showsListeningHint)
        drawListeningHint (g);
}

/** While the output plays what the ducking removes, a frame around the plot and a badge say so: nobody
    should mix for long on the removed part alone. */
void SpectrumDisplay::drawListeningHint (juce::Graphics& g) const
{
    const auto plot = plotArea.toFloat();
    g.setColour (Design::reduction);
    g.drawRect (plot, 2.0f);

    const juce::String text ("LISTENING: REMOVED");
    const auto font = Design::labelFont().boldened();
    const auto badge = juce::Rectangle<float> (juce::GlyphArrangement::getStringWidth (font, text) + 20.0f, 20.0f)
                           .withCentre ({ plot.getCentreX(), plot.getY() + 16.0f });
    g.fillRoundedRectangle (badge, 4.0f);
    g.setColour (Design::textPrimary);
    g.setFont (font);
    g.drawText (text, badge, juce::Justification::centred, false);
}

void SpectrumDisplay::drawSizeOnlyLayers (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Drawn at the pixel scale of the screen it goes to, so a scaled window copies pixels, not blurs them.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (sizeOnlyLayers.isNull() || ! juce::exactlyEqual (scale, sizeOnlyLayersScale))
        renderSizeOnlyLayers (scale);

    if (juce::exactlyEqual (scale, 1.0f))
        g.drawImageAt (sizeOnlyLayers, 0, 0);
    else
        g.drawImageTransformed (sizeOnlyLayers, juce::AffineTransform::scale (1.0f / scale));
}

void SpectrumDisplay::renderSizeOnlyLayers (float scale)
{
    sizeOnlyLayersScale = scale;
    sizeOnlyLayers = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                  juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), false);

    juce::Graphics g (sizeOnlyLayers);
    g.addTransform (juce::AffineTransform::scale (scale));
    drawBackgroundAndGrid (g);
}

void SpectrumDisplay::drawBackgroundAndGrid (juce::Graphics& g) const
{
    g.fillAll (COLOUR_BG);

    g.setColour (QSP::Design::outline);
    g.drawRect (plotArea.toFloat(), 1.0f);

    drawGrid (g);
}

void SpectrumDisplay::drawGrid (juce::Graphics& g) const
{
    const auto plot = plotArea.toFloat();

    g.setColour (COLOUR_GRID);
    for (const auto hz : GRID_HZ)
        g.drawVerticalLine ((int) hzToX (hz), plot.getY(), plot.getBottom());

    // -20, -40, -60 and -80 dB
    for (const auto fraction : { 0.8f, 0.6f, 0.4f, 0.2f })
        g.drawHorizontalLine ((int) (plot.getBottom() - plot.getHeight() * fraction), plot.getX(), plot.getRight());

    g.setColour (COLOUR_GRID_TEXT);
    g.setFont (juce::Font (juce::FontOptions (10.0f)));
    for (const auto hz : GRID_HZ)
        g.drawText (gridLabel (hz), juce::Rectangle<int> ((int) hzToX (hz) - 16, plotArea.getBottom() + 1, 32, 12),
                    juce::Justification::centred, true);
}

void SpectrumDisplay::drawSpectrumCurve (juce::Graphics& g, const DisplaySpectrum& spectrum, juce::Colour colour,
                                         bool fill) const
{
    const auto sampleRate = processor.getEngine().currentSampleRate.load();
    if (! (sampleRate > 0.0))
        return;

    auto values = condenseToDisplayPoints (spectrum.data(), shownFrame.displayBins() - 1,
                                           (float) sampleRate / (float) shownFrame.displaySize());
    smoothDisplayPoints (values);

    std::vector<Pt> points;
    points.reserve (numDisplayPoints);
    for (size_t i = 0; i < values.size(); ++i)
        points.push_back ({ hzToX (displayPointHz[i]), magnitudeToY (values[i]) });

    drawCurve (g, points, plotArea.toFloat().getBottom(),
               fill ? std::optional (colour.withAlpha ((juce::uint8) 0x2E)) : std::nullopt, colour, 1.5f);
}

void SpectrumDisplay::drawReduction (juce::Graphics& g) const
{
    const auto sampleRate = processor.getEngine().currentSampleRate.load();
    if (! (sampleRate > 0.0))
        return;

    auto values = condenseToDisplayPoints (reductionSpectrum.data(), shownFrame.bins() - 1,
                                           (float) sampleRate / (float) shownFrame.size());
    smoothDisplayPoints (values);

    std::vector<Pt> points;
    points.reserve (numDisplayPoints);
    for (size_t i = 0; i < values.size(); ++i)
        points.push_back ({ hzToX (displayPointHz[i]), reductionToY (values[i]) });

    // The reduction hangs from the top edge.
    drawCurve (g, points, plotArea.toFloat().getY(), COLOUR_REDUCTION_FILL, COLOUR_REDUCTION, 1.2f);
}

void SpectrumDisplay::drawRange (juce::Graphics& g) const
{
    const auto plot = plotArea.toFloat();
    const auto xL = hzToX (currentLowHz());
    const auto xH = hzToX (currentHighHz());

    g.setColour (COLOUR_RANGE_OUTSIDE_DIM);
    if (xL > plot.getX())
        g.fillRect (juce::Rectangle<float> (plot.getX(), plot.getY(), xL - plot.getX(), plot.getHeight()));
    if (plot.getRight() > xH)
        g.fillRect (juce::Rectangle<float> (xH, plot.getY(), plot.getRight() - xH, plot.getHeight()));

    g.setColour (edgeColour (lowEdge));
    g.fillRect (juce::Rectangle<float> (xL - 1.0f, plot.getY(), 2.0f, plot.getHeight()));
    g.setColour (edgeColour (highEdge));
    g.fillRect (juce::Rectangle<float> (xH - 1.0f, plot.getY(), 2.0f, plot.getHeight()));
}

juce::Colour SpectrumDisplay::edgeColour (RangeTarget edge) const
{
    // While dragging only the dragged edge lights up (none for the band); otherwise the hovered one.
    const auto lit = dragMode != none ? dragMode == edge : hoverMode == edge;
    return lit ? COLOUR_RANGE_EDGE_HOVER : COLOUR_RANGE_EDGE;
}

//==============================================================================
int SpectrumDisplay::hitTest (juce::Point<int> point) const
{
    if (! plotArea.contains (point))
        return none;

    const auto x = (float) point.x;
    const auto xL = hzToX (currentLowHz());
    const auto xH = hzToX (currentHighHz());

    if (std::abs (x - xL) <= edgeGrabPx)
        return lowEdge;
    if (std::abs (x - xH) <= edgeGrabPx)
        return highEdge;
    if (xL + edgeGrabPx < x && x < xH - edgeGrabPx)
        return band;
    return none;
}

void SpectrumDisplay::updateCursorForPosition (juce::Point<int> point)
{
    if (dragMode != none)
        return;

    const auto target = hitTest (point);
    if (target == hoverMode)
        return;

    hoverMode = target;
    if (target == lowEdge || target == highEdge)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (target == band)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor());
    repaint();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& e)
{
    updateCursorForPosition (e.getPosition());
}

void SpectrumDisplay::mouseExit (const juce::MouseEvent&)
{
    if (dragMode != none)
        return;

    hoverMode = none;
    setMouseCursor (juce::MouseCursor());
    repaint();
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    const auto target = hitTest (e.getPosition());
    if (target == none)
        return;

    dragMode = target;
    dragStartX = (float) e.x;
    dragStartLowHz = currentLowHz();
    dragStartHighHz = currentHighHz();
    setMouseCursor (target == band ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::LeftRightResizeCursor);
    repaint();
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == none)
        return;

    const auto hz = xToHz ((float) e.x);

    // The edges stay at least an octave apart.
    if (dragMode == lowEdge)
    {
        writeLowHz (juce::jmin (hz, 0.5f * currentHighHz()));
    }
    else if (dragMode == highEdge)
    {
        writeHighHz (juce::jmax (hz, 2.0f * currentLowHz()));
    }
    else if (dragMode == band)
    {
        // The band keeps its width in octaves and follows the mouse in log frequency from where it was grabbed.
        const auto startHz = xToHz (dragStartX);
        if (startHz <= 0.0f)
            return;

        const auto ratio = hz / startHz;
        const auto span = dragStartHighHz / dragStartLowHz;
        auto newLow = dragStartLowHz * ratio;
        auto newHigh = dragStartHighHz * ratio;

        if (newLow < minHz)
        {
            newLow = minHz;
            newHigh = minHz * span;
        }
        if (newHigh > maxHz)
        {
            newLow = maxHz / span;
            newHigh = maxHz;
        }

        writeLowHz (newLow);
        writeHighHz (newHigh);
    }
}

void SpectrumDisplay::mouseUp (const juce::MouseEvent& e)
{
    dragMode = none;
    updateCursorForPosition (e.getPosition());
    repaint();
}

//==============================================================================
namespace
{
/** Range edits are plain host-notifying sets, one per drag event, without change gestures. */
void writeFrequency (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float hz)
{
    auto* parameter = tree.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto clamped = juce::jlimit (minHz, maxHz, hz);
    parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 (clamped));
}
}

void SpectrumDisplay::writeLowHz (float hz)
{
    writeFrequency (processor.getParameterTree(), ID::activeRangeLow, hz);
}

void SpectrumDisplay::writeHighHz (float hz)
{
    writeFrequency (processor.getParameterTree(), ID::activeRangeHigh, hz);
}
}
