// The spectrum display on a real processor: its axes, ballistics, what it draws and the range drags.
#include "EditorTestSupport.h"

#include <functional>
#include <set>
#include <utility>

/** Reads the display's decaying copies of the published data. */
struct SpectrumDisplayProbe
{
    // Holds a reference to the display, so the display must outlive the probe.
    explicit SpectrumDisplayProbe (QSP::SpectrumDisplay& d) : display (d) {}

    // Reads one bin with no bounds check, so bin must be below the size of the display's arrays.
    float input (size_t bin) const { return display.inputSpectrum[bin]; }
    float output (size_t bin) const { return display.outputSpectrum[bin]; }
    float reduction (size_t bin) const { return display.reductionSpectrum[bin]; }

    QSP::SpectrumDisplay& display;
};

namespace
{
namespace ID = QSP::Params::ID;
using qsp::test::Harness;

// The display at the editor's size; its plot keeps 4 px left and top, 8 px right and 14 px below for the labels.
constexpr int displayWidth = 808;
// The plot rectangle follows from these sizes and the margins: 808 - 4 - 8 = 796 wide and 248 - 4
// - 14 = 230 high. Its right edge is therefore at x = 800 and its bottom at y = 234.
constexpr int displayHeight = 248;
// Every column and row the tests expect is computed from this rectangle, so it has to match the
// display's own layout at 808 x 248.
const juce::Rectangle<float> plot { 4.0f, 4.0f, 796.0f, 230.0f };

/** Where a frequency lies on a log axis from 20 Hz (plot left) to 20 kHz (plot right). */
float xOf (double hz)
{
    // The fraction across the plot is log10(hz / 20) / 3, since 20 Hz to 20 kHz spans three
    // decades. At 1 kHz this is 1.699 / 3 = 0.566, giving x = 4 + 796 * 0.566 = 454.8. At 20 kHz
    // the fraction is 1, giving x = 800.
    return plot.getX() + plot.getWidth() * (float) (std::log10 (hz / 20.0) / 3.0);
}

int columnOf (double hz)
{
    // Rounds to the nearest column, so 1 kHz lands on column 455. The grid-label test truncates
    // xOf instead, because it searches a column either side anyway.
    return juce::roundToInt (xOf (hz));
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // A sum of absolute channel differences from 0 to 765 that ignores alpha. The tests accept a
    // distance of 3 or less as the same colour.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}

/** The row of a column whose pixel is closest to a colour, as the centre of that pixel row. */
float rowClosestTo (const juce::Image& image, int x, juce::Colour colour)
{
    // Scans every row of the column, label area included. The comparison is strict, so on a tie
    // the topmost row wins.
    int best = 0;
    for (int y = 1; y < image.getHeight(); ++y)
        if (colourDistance (image.getPixelAt (x, y), colour) < colourDistance (image.getPixelAt (x, best), colour))
            best = y;
    // Adding 0.5 returns the pixel row's centre, so it can be compared with the continuous y
    // values the tests derive from plot.
    return (float) best + 0.5f;
}

// Writes one value into every bin of both analysers and of the reduction array. The display sees
// these only on its next timer tick.
void publishSpectra (QSP::PluginProcessor& processor, float input, float output, float reductionDb)
{
    for (auto& m : processor.getEngine().inputAnalyser.magnitudes)
        m.store (input);
    for (auto& m : processor.getEngine().outputAnalyser.magnitudes)
        m.store (output);
    for (auto& r : processor.getEngine().reductionDb)
        r.store (reductionDb);
}

struct SpectrumDisplayTest : ::testing::Test
{
    // Declared before the display, so it is constructed first and destroyed last. The display can
    // then hold the processor for its whole life.
    Harness harness { true };
    QSP::SpectrumDisplay display { harness.processor };

    void SetUp() override
    {
        // Prepares the processor before the display is sized; the bin test later relies on this 48
        // kHz rate to place bins in hertz.
        harness.prepare (48000.0, 512);
        display.setSize (displayWidth, displayHeight);
    }

    void setRange (float lowHz, float highHz)
    {
        harness.set (ID::activeRangeLow, lowHz);
        harness.set (ID::activeRangeHigh, highHz);
    }

    // Calls the timer callback directly, so each test decides exactly how many ticks happen,
    // without running the message loop.
    void tick() { display.timerCallback(); }

    // Snapshots at scale 1, so image pixel coordinates equal component coordinates and can be
    // compared with plot, xOf and columnOf.
    juce::Image render() { return display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f); }

    /** The display's own paint into a fresh image, bypassing any cached-image hook installed on it. */
    juce::Image paintDirectly()
    {
        // The image is cleared, so any pixel the display leaves unpainted stays transparent, and
        // two images differ only where the paints differ.
        juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
        juce::Graphics g (image);
        display.paint (g);
        return image;
    }

    /** Counts the display's repaint requests from now on; a hidden component asks for none. */
    qsp::test::RepaintCounter& countRepaints()
    {
        display.setVisible (true);
        // The component takes ownership of the cached image, so the counter lives as long as the
        // display; the returned reference stays valid for the same time.
        auto* counter = new qsp::test::RepaintCounter();
        display.setCachedComponentImage (counter);
        // Zeroed after installation, so any request made while installing is not counted.
        counter->repaints = 0;
        return *counter;
    }
};

/** Where two pictures of the same size differ: the count of differing pixels and the first of them. */
juce::String pixelDifference (const juce::Image& a, const juce::Image& b)
{
    // Walks every pixel using a's size, so the caller has to pass two images of the same size.
    int differing = 0;
    juce::String first;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y) && differing++ == 0)
                first = " first at (" + juce::String (x) + ", " + juce::String (y) + "): "
                        + a.getPixelAt (x, y).toDisplayString (true) + " vs " + b.getPixelAt (x, y).toDisplayString (true);
    // Returns an empty string for identical images, which lets the tests write EXPECT_EQ against
    // juce::String() and see the details on failure.
    return differing == 0 ? juce::String() : juce::String (differing) + " pixels differ," + first;
}

//==============================================================================
TEST_F (SpectrumDisplayTest, MapsLevelsAndReductionToHeights)
{
    enum class Curve
    {
        input,
        output,
        reduction
    };

    struct Case
    {
        const char* what;
        Curve curve;
        float published;
        float expectedY;
    };

    // The plot bottom is 4 + 230 = 234. So -40 dB is expected at 234 - 0.6 * 230 = 96, and -60 dB
    // at 234 - 0.4 * 230 = 142.
    const float bottom = plot.getBottom();
    // Each expectation fits a 100 dB span from 0 dB at the top down to a floor at the bottom. 20 *
    // log10(20.48 / 2048) = -40 dB lands 60 % up. Values under 0.2048 fall to the floor, and 36
    // and 72 dB of reduction are both expected a third down.
    const std::vector<Case> cases {
        { "a magnitude of 2048 (0 dB) on the top edge", Curve::input, 2048.0f, plot.getY() },
        { "a magnitude of 20.48 (-40 dB) at 60 % of the height", Curve::output, 20.48f, bottom - 0.6f * plot.getHeight() },
        { "a magnitude of 2.048 (-60 dB) at 40 % of the height", Curve::input, 2.048f, bottom - 0.4f * plot.getHeight() },
        { "a magnitude below 0.2048 (-80 dB) on the bottom edge", Curve::output, 0.2f, bottom },
        { "36 dB of reduction a third of the height below the top", Curve::reduction, 36.0f,
          plot.getY() + 0.33f * plot.getHeight() },
        { "72 dB of reduction no lower", Curve::reduction, 72.0f, plot.getY() + 0.33f * plot.getHeight() },
        { "no reduction on the top edge", Curve::reduction, 0.0f, plot.getY() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh display per case, because decayed values from an earlier case would otherwise
        // still be showing.
        QSP::SpectrumDisplay fresh { harness.processor };
        fresh.setSize (displayWidth, displayHeight);

        // The other curves are kept out of the way: spectra at the bottom, reduction a third down.
        publishSpectra (harness.processor, c.curve == Curve::input ? c.published : 0.0f,
                        c.curve == Curve::output ? c.published : 0.0f, c.curve == Curve::reduction ? c.published : 36.0f);
        // One tick is enough because published values rise at once, as the ballistics test checks.
        fresh.timerCallback();
        const auto image = fresh.createComponentSnapshot (fresh.getLocalBounds(), true, 1.0f);

        // The input curve is drawn in the sidechain colour; rowClosestTo searches the column for
        // this colour.
        const auto colour = c.curve == Curve::input    ? QSP::Design::sidechain
                            : c.curve == Curve::output ? QSP::Design::output
                                                       : QSP::Design::reduction;
        // Three columns spread across the axis check that the height does not depend on frequency,
        // to within one pixel.
        for (const double hz : { 60.0, 600.0, 6000.0 })
            EXPECT_NEAR (rowClosestTo (image, columnOf (hz), colour), c.expectedY, 1.0) << hz << " Hz";
    }
}

TEST_F (SpectrumDisplayTest, LabelsTheGridLinesBelowThePlot)
{
    const std::vector<std::pair<double, juce::String>> grid {
        { 30.0, "30" }, { 100.0, "100" }, { 300.0, "300" }, { 1000.0, "1k" },
        { 3000.0, "3k" }, { 10000.0, "10k" }, { 20000.0, "20k" },
    };

    // Edges and dimming out of the way of the grid lines: a range of 40 Hz to 8 kHz.
    setRange (40.0f, 8000.0f);
    // With everything at zero, the spectra lie on the bottom edge and the reduction on the top
    // edge, away from the row sampled below.
    publishSpectra (harness.processor, 0.0f, 0.0f, 0.0f);
    tick();
    const auto image = render();
    // With the 100 dB span, -60 dB is at row 142 and -80 dB at row 188, so row 165 lies between
    // two horizontal grid lines.
    const int middleRow = 165; // between the -60 and -80 dB lines, clear of every curve

    for (const auto& [hz, text] : grid)
    {
        SCOPED_TRACE (text);

        // A grid line is a column brighter than both its neighbours.
        int line = -1;
        // Truncates, then allows a column either side. For 20 kHz xOf is exactly 800, so columns
        // 799 to 801 are searched.
        const int expected = (int) xOf (hz);
        for (int x = expected - 1; x <= expected + 1; ++x)
        {
            const auto brightness = [&] (int column) { return image.getPixelAt (column, middleRow).getBrightness(); };
            // The bound keeps x + 1 inside the image. A column counts as a line only where it is
            // strictly brighter than both neighbours.
            if (x < displayWidth - 1 && brightness (x) > brightness (x - 1) && brightness (x) > brightness (x + 1))
                line = x;
        }
        ASSERT_NE (line, -1) << "no grid line near x = " << expected;
        if (text == "20k")
        {
            // 800 is the plot's right edge, so a 20 kHz line found at 799 or 800 passes.
            EXPECT_GE (line, (int) plot.getRight() - 1) << "the last line sits on the plot's right edge";
        }

        // The label, alone in a 32 x 12 box centred on the line right below the plot.
        juce::Image reference (juce::Image::ARGB, 32, 12, true);
        {
            juce::Graphics g (reference);
            g.fillAll (QSP::Design::bgSunken);
            g.setColour (QSP::Design::textTertiary);
            g.setFont (juce::Font (juce::FontOptions (10.0f)));
            g.drawText (text, reference.getBounds(), juce::Justification::centred, true);
        }

        // worst holds the largest per-pixel distance. ink counts the reference pixels that differ
        // from the background, so a label that drew nothing can't pass against a blank area.
        int worst = 0, ink = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 32 && line - 16 + x < displayWidth; ++x)
            {
                const auto expectedPixel = reference.getPixelAt (x, y);
                // The box's top row is one below the plot bottom, at row 235, inside the 14 px
                // label margin.
                worst = std::max (worst, colourDistance (image.getPixelAt (line - 16 + x, (int) plot.getBottom() + 1 + y),
                                                         expectedPixel));
                ink += expectedPixel != QSP::Design::bgSunken ? 1 : 0;
            }
        EXPECT_GT (ink, 10);
        EXPECT_LE (worst, 3);
    }
}

TEST_F (SpectrumDisplayTest, RisesAtOnceAndFallsByItsReleasePerTick)
{
    enum class Data
    {
        input,
        output,
        reduction
    };

    struct Case
    {
        const char* what;
        Data data;
        std::vector<float> published;
        std::vector<float> shown;
    };

    // Worked examples: a fall moves 15 % of the way to the new value per tick, so 1000 toward 100
    // gives 100 + 0.85 * 900 = 865. 0.2 counts as zero, giving 850, while 0.3 counts, giving 0.85
    // * 850 + 0.15 * 0.3 = 722.545. Reduction moves halfway per tick: 20 toward 0.1 gives 10.05.
    const std::vector<Case> cases {
        { "a spectrum rises at once", Data::input, { 10.0f, 1000.0f }, { 10.0f, 1000.0f } },
        { "a spectrum falls to 0.85 of itself per tick", Data::output, { 1000.0f, 0.0f, 0.0f, 0.0f },
          { 1000.0f, 850.0f, 722.5f, 614.125f } },
        { "a spectrum falls towards a lower value", Data::input, { 1000.0f, 100.0f }, { 1000.0f, 865.0f } },
        { "values below 0.2048 count as silence", Data::output, { 1000.0f, 0.2f, 0.3f }, { 1000.0f, 850.0f, 722.545f } },
        { "the reduction halves per tick", Data::reduction, { 24.0f, 0.0f, 0.0f }, { 24.0f, 12.0f, 6.0f } },
        { "the reduction has no floor", Data::reduction, { 20.0f, 0.1f }, { 20.0f, 10.05f } },
    };

    // Any one bin shows the ballistics; 100 only has to lie inside the published arrays.
    constexpr size_t bin = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Not sized, because only its stored values are read here, never its picture.
        QSP::SpectrumDisplay fresh { harness.processor };
        SpectrumDisplayProbe probe { fresh };

        for (size_t t = 0; t < c.published.size(); ++t)
        {
            // Binds a reference to the published slot this case feeds, so the store below reaches
            // the array the display reads.
            auto& target = c.data == Data::input    ? harness.processor.getEngine().inputAnalyser.magnitudes[bin]
                           : c.data == Data::output ? harness.processor.getEngine().outputAnalyser.magnitudes[bin]
                                                    : harness.processor.getEngine().reductionDb[bin];
            target.store (c.published[t]);
            // One publish and one tick per step, so entry t of shown is the value after tick t.
            fresh.timerCallback();

            const auto shown = c.data == Data::input    ? probe.input (bin)
                               : c.data == Data::output ? probe.output (bin)
                                                        : probe.reduction (bin);
            EXPECT_FLOAT_EQ (shown, c.shown[t]) << "tick " << t;
        }
    }
}

TEST_F (SpectrumDisplayTest, SpreadsALoneBinOverItsNeighbours)
{
    // One full-scale bin at 5 kHz: condensed into a point or two, then smoothed into a peak 3 to 12 dB
    // below the top instead of a spike to the top edge.
    constexpr size_t bin = 427;
    // Converts the bin to hertz with the 48 kHz rate set in SetUp, so columnOf can find the peak
    // on screen.
    const auto hz = 48000.0 * (double) bin / QSP::displayFftSize;
    // Zeroes the other bins and keeps the reduction a third down, so the only raised input drawn
    // is this one bin.
    publishSpectra (harness.processor, 0.0f, 0.0f, 36.0f);
    harness.processor.getEngine().inputAnalyser.magnitudes[bin].store (2048.0f);
    tick();
    const auto image = render();

    // Starts at the bottom edge and keeps the smallest row, which is the highest point of the
    // input curve within 10 columns of the bin.
    float peak = plot.getBottom();
    for (int x = columnOf (hz) - 10; x <= columnOf (hz) + 10; ++x)
        peak = std::min (peak, rowClosestTo (image, x, QSP::Design::sidechain));

    // 0.025 * 230 = 5.75 and 0.125 * 230 = 28.75, so the peak must lie between rows 9.75 and
    // 32.75.
    EXPECT_GT (peak, plot.getY() + 0.025f * plot.getHeight());
    EXPECT_LT (peak, plot.getY() + 0.125f * plot.getHeight());
}

TEST_F (SpectrumDisplayTest, ReadsOnItsOwnTimerWhileRegisteredAsAReader)
{
    // The fixture's display has existed since construction, so it should already be registered
    // with the engine.
    EXPECT_TRUE (harness.processor.getEngine().hasDisplayReader());

    harness.processor.getEngine().inputAnalyser.magnitudes[200].store (500.0f);
    // Runs the message loop instead of calling timerCallback, so the value can only reach the
    // display through its own timer.
    qsp::test::pumpMessages (200);
    EXPECT_FLOAT_EQ (SpectrumDisplayProbe (display).input (200), 500.0f);

    // Opens and closes a second display while the fixture's display is still alive. Closing one
    // reader must not drop the registration of the other.
    auto second = std::make_unique<QSP::SpectrumDisplay> (harness.processor);
    second.reset();
    EXPECT_TRUE (harness.processor.getEngine().hasDisplayReader()) << "one display closing leaves the other registered";
}

TEST_F (SpectrumDisplayTest, DrawsReductionFromTheTopAndDimsOutsideTheRange)
{
    setRange (1000.0f, 4000.0f);
    harness.set (ID::depth, 24.0f);
    // Quiet main noise with loud sidechain noise, so that the processing reduces gain inside the 1
    // to 4 kHz range.
    const auto main = qsp::test::Stereo::same (qsp::test::noise (48000, 1, 0.05f));
    const auto sidechain = qsp::test::Stereo::same (qsp::test::noise (48000, 2, 0.9f));
    // Processes the audio so the engine publishes real spectra and reduction; one tick then copies
    // them to the display.
    harness.run (main, &sidechain);
    tick();
    const auto image = render();

    const auto bg = QSP::Design::bgSunken;
    // The expected colours are composited onto the sunken background. They match only where
    // nothing else is drawn over these pixels.
    const auto dimmed = bg.overlaidWith (juce::Colour (0x66000000));
    const auto reductionFill = bg.overlaidWith (QSP::Design::reduction.withAlpha ((juce::uint8) 0x38));
    // Row 10, six rows below the plot top, where reduction fill hangs if there is any.
    const int nearTop = (int) plot.getY() + 6;

    struct Case
    {
        const char* what;
        double hz;
        int y;
        juce::Colour expected;
    };

    // 50 Hz and 14 kHz lie outside the 1 to 4 kHz range. Row 70 checks that the dimming covers
    // more than the top strip.
    const std::vector<Case> cases {
        { "the reduction fill hangs from the top inside the range", 2000.0, nearTop, reductionFill },
        { "no reduction below the low edge, dimmed", 50.0, nearTop, dimmed },
        { "no reduction above the high edge, dimmed", 14000.0, nearTop, dimmed },
        { "the dimming reaches down the plot", 50.0, 70, dimmed },
    };

    for (const auto& c : cases)
        EXPECT_LE (colourDistance (image.getPixelAt (columnOf (c.hz), c.y), c.expected), 3)
            << c.what << ": " << image.getPixelAt (columnOf (c.hz), c.y).toDisplayString (true);

    // The reduction hangs down from the top edge at 2 kHz: red fill first, its curve below, then clear plot.
    const auto column = columnOf (2000.0);
    // The reduction curve at 2 kHz must lie more than 10 px below the top, and no deeper than the
    // one-third limit plus a pixel.
    const auto curveY = rowClosestTo (image, column, QSP::Design::reduction);
    EXPECT_GT (curveY, plot.getY() + 10.0f);
    EXPECT_LE (curveY, plot.getY() + 0.33f * plot.getHeight() + 1.0f);
    // Three rows above the curve must still be fill, and three rows below must not be, so the fill
    // runs from the top down to the curve.
    EXPECT_LE (colourDistance (image.getPixelAt (column, (int) curveY - 3), reductionFill), 3);
    EXPECT_GT (colourDistance (image.getPixelAt (column, (int) curveY + 3), reductionFill), 3);
}

TEST_F (SpectrumDisplayTest, FallingLevelsRepaintEveryTickThenSettleWithoutAVisibleStep)
{
    struct Case
    {
        const char* what;
        float loud, loudReductionDb, quiet, quietReductionDb;
    };

    const std::vector<Case> cases {
        { "full scale and 36 dB of reduction falling to silence", 2048.0f, 36.0f, 0.0f, 0.0f },
        { "full scale falling to -60 dB, 36 dB of reduction falling to 3 dB", 2048.0f, 36.0f, 2.048f, 3.0f },
    };

    // One counter serves both cases; it is zeroed before each tick, so each tick's requests are
    // read on their own.
    auto& counter = countRepaints();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One tick at the loud values makes the display jump up at once. The quiet values
        // published next are what it then falls toward.
        publishSpectra (harness.processor, c.loud, c.loud, c.loudReductionDb);
        tick();
        publishSpectra (harness.processor, c.quiet, c.quiet, c.quietReductionDb);

        // Falling by 0.85 per tick, full scale takes 71 ticks to reach the display's -100 dB floor: every one
        // of them is a new picture.
        auto previous = paintDirectly();
        juce::Image beforeLastRepaint, afterLastRepaint;
        int repaintingTicks = 0;
        // The 400-tick cap ends the loop even if the display never stops asking. The break comes
        // at the first tick with no request.
        for (int t = 0; t < 400; ++t)
        {
            counter.repaints = 0;
            tick();
            if (counter.repaints == 0)
                break;
            ++repaintingTicks;
            // Keeps the pictures from before and after the most recent repainting tick, so the
            // last change can be compared once the loop ends.
            beforeLastRepaint = previous;
            previous = afterLastRepaint = paintDirectly();
        }

        EXPECT_GE (repaintingTicks, 71) << "the fall is shown tick by tick";
        EXPECT_LE (repaintingTicks, 200) << "and settles within seven seconds";
        // Equal pictures mean the last repaint changed no pixel, so the display stops asking only
        // after its changes have become invisible.
        EXPECT_EQ (pixelDifference (beforeLastRepaint, afterLastRepaint), juce::String())
            << "the last step onto the settled picture is too small to see";

        counter.repaints = 0;
        // Sixty more ticks on the settled display must request nothing.
        for (int t = 0; t < 60; ++t)
            tick();
        EXPECT_EQ (counter.repaints, 0) << "a settled display asks for no repaint";
    }
}

TEST_F (SpectrumDisplayTest, DrawsItsBackgroundAndGridAfreshForEachSize)
{
    setRange (40.0f, 8000.0f);
    // Non-zero values on all three, so curves, fill, background and grid all appear in the
    // comparison.
    publishSpectra (harness.processor, 20.0f, 5.0f, 12.0f);
    tick();
    const auto atEditorSize = render();

    // 13 x 19 leaves a plot of 1 x 1 after the 12 px and 18 px margins, which checks drawing at
    // the smallest plot that still exists.
    for (const auto& [width, height] : std::vector<std::pair<int, int>> { { 600, 200 }, { 1000, 300 }, { 13, 19 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        // Resizing the fixture's display, which has already painted at another size, must give the
        // same picture as a display that has only known this size.
        display.setSize (width, height);
        QSP::SpectrumDisplay fresh { harness.processor };
        fresh.setSize (width, height);
        // One tick gives the fresh display the same values, since the published data has not
        // changed and values rise at once.
        fresh.timerCallback();

        EXPECT_EQ (pixelDifference (render(), fresh.createComponentSnapshot (fresh.getLocalBounds(), true, 1.0f)),
                   juce::String());
    }

    // Returning to the editor's size must reproduce the first picture exactly.
    display.setSize (displayWidth, displayHeight);
    EXPECT_EQ (pixelDifference (render(), atEditorSize), juce::String()) << "back at the editor's size";
}

//==============================================================================
/** Puts the display in a window of the Xvfb screen and sends it mouse events through the window, as
    the windowing system would. */
struct DisplayOnScreen : SpectrumDisplayTest
{
    void SetUp() override
    {
        SpectrumDisplayTest::SetUp();
        display.setTopLeftPosition (0, 0);
        // A desktop window gives the display a peer, so mouse events go through the same path as
        // real pointer input.
        display.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        display.setVisible (true);
        // Ends the fixture's setup at once if no window could be created, since every test here
        // sends events through the peer.
        ASSERT_NE (display.getPeer(), nullptr);
    }

    // Removes the window before the fixture, and with it the display, is destroyed.
    void TearDown() override { display.removeFromDesktop(); }

    void send (juce::Point<int> at, juce::ModifierKeys buttons)
    {
        // Passes the full button state rather than an event kind; the peer turns changes in that
        // state into presses, drags and releases.
        display.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), buttons,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    void move (juce::Point<int> to) { send (to, {}); }

    // Hovers, presses at the start, moves through a midpoint, reaches the end and releases. The
    // peer therefore reports at least two drag events before the release.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        move (from);
        send (from, left);
        send ({ (from.x + to.x) / 2, to.y }, left);
        send (to, left);
        send (to, {});
    }
};

/** Counts what the host sees of a parameter: value changes and gestures. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters on destruction, so a HostView must not outlive its
    // parameter.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, gestures = 0;
};

TEST_F (DisplayOnScreen, DragsTheEdgesAndTheBand)
{
    // Row 120 lies inside the plot (rows 4 to 233), away from the label row.
    const int row = 120;
    struct Case
    {
        const char* what;
        float low, high;
        juce::Point<int> from, to;
        float expectedLow, expectedHigh;
    };

    // Worked limits: high is kept at least twice low, so dragging low to 3 kHz stops at 4000 / 2 =
    // 2000. A band of ratio 4 dragged left stops at 20 and 80 Hz. Dragging from 2 kHz to 1 kHz
    // halves both edges. 1000 and 1050 Hz lie 5.6 px apart.
    const std::vector<Case> cases {
        { "the low edge stays an octave below the high edge", 1000.0f, 4000.0f, { columnOf (1000.0), row },
          { columnOf (3000.0), row }, 2000.0f, 4000.0f },
        { "the high edge stays an octave above the low edge", 1000.0f, 4000.0f, { columnOf (4000.0), row },
          { columnOf (1500.0), row }, 1000.0f, 2000.0f },
        { "the low edge follows the mouse", 1000.0f, 4000.0f, { columnOf (1000.0) + 6, row },
          { columnOf (500.0), row }, 500.0f, 4000.0f },
        { "the band dragged far left stops at 20 Hz, keeping its width", 100.0f, 400.0f, { columnOf (200.0), row },
          { 0, row }, 20.0f, 80.0f },
        { "the band dragged far right stops at 20 kHz, keeping its width", 1000.0f, 4000.0f,
          { columnOf (2000.0), row }, { displayWidth - 1, row }, 5000.0f, 20000.0f },
        { "the band moves by the mouse's displacement in log frequency", 1000.0f, 4000.0f,
          { columnOf (2000.0), row }, { columnOf (1000.0), row }, 500.0f, 2000.0f },
        { "with both edges within 8 px the low edge is grabbed", 1000.0f, 1050.0f,
          { (columnOf (1000.0) + columnOf (1050.0)) / 2, row }, { columnOf (500.0), row }, 500.0f, 1050.0f },
        { "a press on the label row below the plot starts nothing", 1000.0f, 4000.0f,
          { columnOf (1000.0), displayHeight - 6 }, { columnOf (3000.0), displayHeight - 6 }, 1000.0f, 4000.0f },
        { "a press in the dimmed region 9 px left of the low edge starts nothing", 1000.0f, 4000.0f,
          { columnOf (1000.0) - 9, row }, { columnOf (3000.0), row }, 1000.0f, 4000.0f },
        { "a press in the dimmed region 9 px right of the high edge starts nothing", 1000.0f, 4000.0f,
          { columnOf (4000.0) + 9, row }, { columnOf (1500.0), row }, 1000.0f, 4000.0f },
    };

    // Dereferences the lookup, so both range parameters have to exist in the tree.
    auto& lowParameter = *harness.processor.getParameterTree().getParameter (ID::activeRangeLow);
    auto& highParameter = *harness.processor.getParameterTree().getParameter (ID::activeRangeHigh);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRange (c.low, c.high);
        // Created after setRange, so only changes made by the drag are counted.
        HostView lowHost (lowParameter), highHost (highParameter);

        drag (c.from, c.to);

        // Within the parameters' 1 Hz step and a pixel's worth of frequency where the mouse decides.
        const auto tolerance = [] (float hz) { return juce::jmax (1.0f, hz * 0.01f); };
        EXPECT_NEAR (harness.raw (ID::activeRangeLow), c.expectedLow, tolerance (c.expectedLow));
        EXPECT_NEAR (harness.raw (ID::activeRangeHigh), c.expectedHigh, tolerance (c.expectedHigh));

        // A case counts as moving when either expected edge differs from where it started.
        const bool moved = ! juce::approximatelyEqual (c.expectedLow, c.low)
                           || ! juce::approximatelyEqual (c.expectedHigh, c.high);
        // Host notifications must come exactly when the range moves; a press that starts nothing
        // sends none.
        EXPECT_EQ (lowHost.changes + highHost.changes > 0, moved);
        EXPECT_EQ (lowHost.gestures + highHost.gestures, 0) << "range drags set values without gestures";
    }
}

TEST_F (DisplayOnScreen, LightsTheEdgeUnderThePointerAndShowsItsCursor)
{
    setRange (1000.0f, 4000.0f);
    const int row = 120, xL = columnOf (1000.0), xH = columnOf (4000.0);
    const auto lit = QSP::Design::textPrimary, unlit = QSP::Design::outlineStrong;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    struct Step
    {
        const char* what;
        juce::Point<int> at;
        juce::ModifierKeys buttons;
        juce::Colour low, high;
        juce::MouseCursor cursor;
    };

    // 40 px right of the 4 kHz edge is in the dimmed region. 2 kHz lies inside the 1 to 4 kHz
    // band.
    const int beyondHigh = xH + 40, middle = columnOf (2000.0);
    // Steps run in order on one display and carry their state. Dragging the band from 2 kHz to the
    // 4 kHz column doubles it to 2 to 8 kHz, so the release at 4 kHz falls inside the moved band.
    const std::vector<Step> steps {
        { "hovering the low edge", { xL + 3, row }, {}, lit, unlit, juce::MouseCursor::LeftRightResizeCursor },
        { "hovering the band", { middle, row }, {}, unlit, unlit, juce::MouseCursor::DraggingHandCursor },
        { "hovering the high edge", { xH - 3, row }, {}, unlit, lit, juce::MouseCursor::LeftRightResizeCursor },
        { "hovering a dimmed region", { beyondHigh, row }, {}, unlit, unlit, juce::MouseCursor() },
        { "pressing on the low edge", { xL, row }, left, lit, unlit, juce::MouseCursor::LeftRightResizeCursor },
        { "dragging the low edge far beyond the high one", { beyondHigh, row }, left, lit, unlit,
          juce::MouseCursor::LeftRightResizeCursor },
        { "dragging the low edge back", { xL, row }, left, lit, unlit, juce::MouseCursor::LeftRightResizeCursor },
        { "releasing on the low edge", { xL, row }, {}, lit, unlit, juce::MouseCursor::LeftRightResizeCursor },
        { "pressing in the band", { middle, row }, left, unlit, unlit, juce::MouseCursor::DraggingHandCursor },
        { "dragging the band over the high edge", { xH, row }, left, unlit, unlit,
          juce::MouseCursor::DraggingHandCursor },
        { "releasing in the moved band", { xH, row }, {}, unlit, unlit, juce::MouseCursor::DraggingHandCursor },
        { "leaving the plot", { xH, displayHeight - 2 }, {}, unlit, unlit, juce::MouseCursor() },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        send (s.at, s.buttons);

        // The edges as they are now (a drag moves them).
        const auto image = render();
        // Edge columns are recomputed from the parameters after every step, because the drag steps
        // move them.
        const int low = (int) xOf (harness.raw (ID::activeRangeLow));
        const int high = (int) xOf (harness.raw (ID::activeRangeHigh));
        // Row 60 lies in the plot, where each edge is drawn exactly in its lit or unlit colour.
        EXPECT_EQ (image.getPixelAt (low, 60), s.low);
        EXPECT_EQ (image.getPixelAt (high, 60), s.high);
        EXPECT_TRUE (display.getMouseCursor() == s.cursor);
    }
}

TEST_F (SpectrumDisplayTest, FindsTargetsOnlyInsideThePlot)
{
    struct Case
    {
        const char* what;
        int width;
        float low, high;
        std::set<int> targets;
    };

    using T = QSP::SpectrumDisplay::RangeTarget;
    // 1000 * 10^(16 * 3 / 796) puts the edges exactly 16 px apart. 1100 Hz is 796 * log10(1.1) / 3
    // = 11 px from 1000 Hz. At 13 px wide the one-pixel plot holds only the low edge.
    const std::vector<Case> cases {
        { "a wide range has two edges and a band", displayWidth, 1000.0f, 4000.0f, { T::none, T::lowEdge, T::highEdge, T::band } },
        { "edges 16 px apart leave no band", displayWidth, 1000.0f, 1000.0f * std::pow (10.0f, 16.0f * 3.0f / 796.0f),
          { T::none, T::lowEdge, T::highEdge } },
        { "edges 11 px apart leave no band", displayWidth, 1000.0f, 1100.0f, { T::none, T::lowEdge, T::highEdge } },
        { "13 px wide still has a one-pixel plot", 13, 20.0f, 20000.0f, { T::none, T::lowEdge } },
        { "12 px wide has no plot: nothing can be hit", 12, 20.0f, 20000.0f, { T::none } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Only the width changes between cases; the height stays 248, so the y probes mean the
        // same rows in every case.
        display.setSize (c.width, displayHeight);
        setRange (c.low, c.high);

        std::set<int> seen;
        // Columns run two past each side. Rows 0 and 3 lie above the plot, 4 and 233 are its first
        // and last rows, and 234 and 240 lie below it, so any target found outside must show up.
        for (int x = -2; x < c.width + 2; ++x)
            for (const int y : { 0, 3, 4, 120, 233, 234, 240 })
                seen.insert (display.hitTest (juce::Point<int> (x, y)));
        EXPECT_EQ (seen, c.targets);
    }
}

TEST_F (DisplayOnScreen, EveryKindOfChangeRepaintsAndASettledDisplayDoesNot)
{
    setRange (1000.0f, 4000.0f);
    // Published before counting starts; the 300 ticks at the start of the first step carry the
    // display to these values.
    publishSpectra (harness.processor, 50.0f, 20.0f, 6.0f);
    auto& counter = countRepaints();
    auto& processor = harness.processor;

    const int row = 120;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    // Changes that arrive through the processor show on the next tick; the pointer's own handlers repaint
    // at once for what they change themselves. The steps run in order on one display.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaintsAtOnce;
    };

    // Each step starts from the state the steps before it left, so the pointer steps use the edges
    // the host moved to 500 Hz and 8 kHz.
    const std::vector<Step> steps {
        { "a new input frame", [&] { processor.getEngine().inputAnalyser.magnitudes[300].store (400.0f); }, false },
        { "the output level alone", [&] { processor.getEngine().outputAnalyser.magnitudes[700].store (40.0f); }, false },
        { "a tenth of a dB more reduction in one bin", [&] { processor.getEngine().reductionDb[200].store (6.1f); }, false },
        { "the input stopping", [&] { publishSpectra (processor, 0.0f, 0.0f, 0.0f); }, false },
        { "the host moving the low edge", [&] { harness.set (ID::activeRangeLow, 500.0f); }, false },
        { "the host moving the high edge", [&] { harness.set (ID::activeRangeHigh, 8000.0f); }, false },
        { "a new sample rate", [&] { harness.prepare (44100.0, 512); }, false },
        { "the pointer onto the low edge", [&] { move ({ columnOf (500.0), row }); }, true },
        { "the pointer into the band", [&] { move ({ columnOf (2000.0), row }); }, true },
        { "a press on the high edge", [&] { send ({ columnOf (8000.0), row }, left); }, true },
        { "the high edge dragged", [&] { send ({ columnOf (12000.0), row }, left); }, false },
        { "the release", [&] { send ({ columnOf (12000.0), row }, {}); }, true },
        { "the pointer onto the label row", [&] { move ({ columnOf (2000.0), displayHeight - 3 }); }, true },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        // 300 ticks exceed the 200 that a fall is allowed to take. The 30 quiet ticks that follow
        // are what the message calls a second.
        for (int t = 0; t < 300; ++t)
            tick();
        counter.repaints = 0;
        for (int t = 0; t < 30; ++t)
            tick();
        // Stops the test, since counts after a display that had not settled would say nothing
        // about the change.
        ASSERT_EQ (counter.repaints, 0) << "settled before the change: a second of ticks asks for nothing";

        s.change();
        // Reads the requests made by the change and zeroes the counter in one step, so the tick is
        // counted separately.
        const auto byTheChange = std::exchange (counter.repaints, 0);
        tick();
        const auto byTheTick = counter.repaints;

        // Pointer changes must repaint at once and not again on the tick. Every other change must
        // wait and then repaint exactly once.
        if (s.repaintsAtOnce)
        {
            EXPECT_GE (byTheChange, 1);
            EXPECT_EQ (byTheTick, 0) << "nothing else changed";
        }
        else
        {
            EXPECT_EQ (byTheChange, 0);
            EXPECT_EQ (byTheTick, 1) << "the first tick after the change";
        }
    }
    // The drag to the 12 kHz column must have set the high edge within 1 %, which is 120 Hz.
    EXPECT_NEAR (harness.raw (ID::activeRangeHigh), 12000.0f, 120.0f) << "the drag reached the parameter";
}
}
