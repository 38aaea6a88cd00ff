/*
 * Draws a picture of a render: a title line, a heatmap of gain reduction over time and frequency
 * with its colour bar, and the average input and output spectra with the active frequency range
 * marked. drawPlot paints these onto a software RGB image in a fixed order: the heatmap pixels are
 * written straight into the image, and the axes and grid are drawn over them. writePlot encodes
 * the image as PNG into a PendingFile and finishes it. Both frequency axes share one logarithmic
 * mapping from 20 Hz to 20 kHz. The heatmap and colour bar share one colour table and one dB scale
 * top, so the panels agree.
 */
#include "Plot.h"
#include "SpectrumAverage.h"
#include "platform/ProductInfo.h"
#include "editor/Palette.h"
#include "ToolError.h"

namespace QSP::Render
{
namespace
{
    namespace Design = QSP::Design;

    // Three decades: fraction maps 20 Hz to 0 and 20 kHz to 1 by log ratio, so 1 kHz lands at
    // log10(50)/3, about 0.566, and hzAt, its inverse, turns 0.5 into about 632 Hz.
    constexpr double LOWEST_HZ = 20.0, HIGHEST_HZ = 20000.0;
    constexpr std::array<double, 7> GRID_HZ { 30, 100, 300, 1000, 3000, 10000, 20000 }; // the editor's grid
    constexpr float LEVEL_FLOOR_DB = -100.0f;
    const juce::Colour COLOUR_RANGE_OUTSIDE_DIM { 0x66000000 };

    float fraction (double hz) { return (float) (std::log10 (hz / LOWEST_HZ) / std::log10 (HIGHEST_HZ / LOWEST_HZ)); }
    double hzAt (float fractionAlongAxis) { return LOWEST_HZ * std::pow (HIGHEST_HZ / LOWEST_HZ, (double) fractionAlongAxis); }

    // Values from 1000 Hz up take the "k" branch divided by 1000, so 3000 is written from 3 with a
    // k; lower values are truncated to an integer.
    juce::String hzLabel (double hz) { return hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz); }

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
    }

    /** Where the parts of the picture go. */
    struct Layout
    {
        juce::Rectangle<int> title, heatmap, colourBar, spectra;

        // Example, 1200 by 800: 666 pixels remain after the top strip, two 36-pixel axis strips
        // and the 16-pixel gap. The heatmap gets round(666 × 0.58) = 386 of them, and the spectra
        // panel gets the other 280 from y = 484, both 1038 wide. The colour bar sits at x = 1124,
        // inside the 92-pixel right margin.
        Layout (int width, int height)
        {
            constexpr int left = 70, right = 92, top = 46, axisBelow = 36, gap = 16;
            const int available = height - top - 2 * axisBelow - gap;
            const int heatmapHeight = juce::roundToInt (available * 0.58);
            const int panelWidth = width - left - right;

            title = { left, 8, panelWidth, top - 12 };
            heatmap = { left, top, panelWidth, heatmapHeight };
            colourBar = { heatmap.getRight() + 16, heatmap.getY(), 14, heatmap.getHeight() };
            spectra = { left, heatmap.getBottom() + axisBelow + gap, panelWidth,
                        height - heatmap.getBottom() - 2 * axisBelow - gap };
        }
    };

    /** Reduction to colour: the sunken background for none, through the reduction red, to a pale
        red at the top of the scale. */
    std::array<juce::PixelARGB, 256> reductionColourTable()
    {
        // Position 0 is no reduction and 1 is the scale top; the reduction red sits at 0.55, so
        // the lower half of the scale fades in from the background.
        juce::ColourGradient ramp (Design::bgSunken, 0.0f, 0.0f, Design::reduction.brighter (0.6f), 1.0f, 0.0f, false);
        ramp.addColour (0.55, Design::reduction);

        std::array<juce::PixelARGB, 256> table;
        // Entry i samples the ramp at i / 255, so index 0 is exactly the background and 255
        // exactly the pale end.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = ramp.getColourAtPosition ((double) i / (double) (table.size() - 1)).getPixelARGB();
        return table;
    }

    float scaleTopDb (float peakReductionDb)
    {
        // Rounds the peak up to the next multiple of 6 dB, with 6 as the least: 13.2 dB gives 18,
        // and a peak of 0 or below gives 6. The heatmap and the colour bar both divide by this
        // value.
        return std::max (6.0f, 6.0f * std::ceil (peakReductionDb / 6.0f));
    }

    /** Value of a per-bin table at a frequency, interpolated between the neighbouring bins. */
    template <typename Table>
    double valueAt (const Table& bins, double hz, double binHz)
    {
        // Example with 10 Hz bins: 1234 Hz gives p = 123.4, so bins 123 and 124 are mixed 0.6 to
        // 0.4. k is kept at most two below the size so k + 1 stays inside, which needs at least
        // two bins. frac is clamped, so a frequency past the last bin takes that bin's value.
        const double p = hz / binHz;
        const auto k = (size_t) juce::jlimit (0.0, (double) bins.size() - 2.0, std::floor (p));
        const double frac = juce::jlimit (0.0, 1.0, p - (double) k);
        return (1.0 - frac) * bins[k] + frac * bins[k + 1];
    }

    void drawRotatedText (juce::Graphics& g, const juce::String& text, juce::Point<float> centre)
    {
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn about the centre so the label reads from bottom to top; the saved state
        // restores the transform when this returns.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (text, juce::Rectangle<float> (300.0f, 16.0f).withCentre (centre), juce::Justification::centred);
    }

    void drawTitle (juce::Graphics& g, const Layout& layout, const juce::String& subtitle)
    {
        auto area = layout.title.toFloat();
        g.setFont (font (17.0f, true));
        g.setColour (Design::textPrimary);
        const auto product = juce::String (QSP::productName) + "  ";
        // The product name's width is measured in the bold font and cut off the left of the area,
        // so "gain reduction" starts right after it; the subtitle then uses the whole title
        // rectangle, right-aligned.
        g.drawText (product, area.removeFromLeft (juce::GlyphArrangement::getStringWidth (g.getCurrentFont(), product)),
                    juce::Justification::centredLeft);
        g.setColour (Design::accent);
        g.drawText ("gain reduction", area, juce::Justification::centredLeft);
        g.setColour (Design::textSecondary);
        g.setFont (font (12.0f));
        g.drawText (subtitle, layout.title.toFloat(), juce::Justification::centredRight);
    }

    void drawHeatmap (juce::Graphics& g, juce::Image& image, const juce::Rectangle<int>& area, const PlotData& data)
    {
        g.setColour (Design::bgSunken);
        g.fillRect (area);

        // With no columns the panel stays the plain sunken fill. The front column's size alone
        // sets binHz for every column.
        if (data.reductionColumns.empty() || area.isEmpty())
            return;

        const auto colours = reductionColourTable();
        const float top = scaleTopDb (data.peakReductionDb);
        const double binHz = data.sampleRate / spectraFrameSize (data.reductionColumns.front().size());
        const double nyquist = 0.5 * data.sampleRate;
        const auto numColumns = data.reductionColumns.size();
        // Writes straight into the image rather than through g, so whatever g draws afterwards
        // lands on top of these pixels.
        juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            // Each row is sampled at its pixel centre, with the top row at the high end, as yForHz
            // places it. Rows above Nyquist have no data and keep the sunken fill: at 32 kHz, rows
            // above 16 kHz, about the top 3 %, stay background.
            const double hz = hzAt (1.0f - ((float) y + 0.5f) / (float) area.getHeight());
            if (hz > nyquist)
                continue;

            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Columns spread evenly over the width by integer scaling: with 500 columns over
                // 1038 pixels, x = 1037 takes column 1037 × 500 / 1038 = 499. The min keeps the
                // last index in range.
                const auto column = std::min (numColumns - 1, (size_t) x * numColumns / (size_t) area.getWidth());
                const double db = valueAt (data.reductionColumns[column], hz, binHz);
                // Reduction becomes a table index as its share of the scale top: 6 dB against an
                // 18 dB top gives 85. Zero or negative reduction clamps to 0, the background
                // colour.
                const auto index = (size_t) juce::jlimit (0, 255, juce::roundToInt (db / top * 255.0));
                pixels.setPixelColour (x, y, juce::Colour (colours[index]));
            }
        }
    }

    float yForHz (const juce::Rectangle<int>& area, double hz)
    {
        // 20 Hz sits on the bottom edge and 20 kHz on the top, the same mapping drawHeatmap uses
        // row by row, so grid lines fall on the frequencies they name.
        return (float) area.getBottom() - fraction (hz) * (float) area.getHeight();
    }

    float xForHz (const juce::Rectangle<int>& area, double hz)
    {
        return (float) area.getX() + fraction (hz) * (float) area.getWidth();
    }

    void drawHeatmapAxes (juce::Graphics& g, const juce::Rectangle<int>& area, const PlotData& data)
    {
        g.setFont (font (11.0f));

        for (const double hz : GRID_HZ)
        {
            const float y = yForHz (area, hz);
            g.setColour (Design::outline.withAlpha (0.6f));
            g.drawHorizontalLine (juce::roundToInt (y), (float) area.getX(), (float) area.getRight());
            g.setColour (Design::textTertiary);
            g.drawText (hzLabel (hz), juce::Rectangle<float> ((float) area.getX() - 40.0f, y - 7.0f, 34.0f, 14.0f),
                        juce::Justification::centredRight);
        }

        g.setColour (Design::outlineStrong);
        // Range edges are drawn only when strictly inside the axis; an edge at or beyond 20 Hz or
        // 20 kHz would lie on the frame.
        for (const double hz : { data.activeLowHz, data.activeHighHz })
            if (hz > LOWEST_HZ && hz < HIGHEST_HZ)
                g.drawHorizontalLine (juce::roundToInt (yForHz (area, hz)), (float) area.getX(), (float) area.getRight());

        // Time ticks at a round step that leaves room for the labels.
        const double duration = std::max (data.durationSeconds, 1.0e-3);
        // Allows one tick per 80 pixels and never fewer than 2. The smallest listed step that fits
        // is taken, and 3600 s stays when none fits. Example: 1038 pixels allow 12.975 ticks, so a
        // 95 s render passes over 5 s (19 ticks) and takes 10 s, with ticks at 0 to 90.
        const double maxTicks = std::max (2.0, area.getWidth() / 80.0);
        double step = 0.01;
        for (const double candidate : { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0,
                                        120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0 })
        {
            step = candidate;
            if (duration / candidate <= maxTicks)
                break;
        }

        // The duration is at least 1 ms, so an empty render does not divide by zero. The tiny
        // tolerance keeps a tick that falls exactly on the end despite rounding in the repeated
        // additions. Labels get two decimals only for steps under a second.
        for (double t = 0.0; t <= duration + 1.0e-9; t += step)
        {
            const float x = (float) area.getX() + (float) (t / duration) * (float) area.getWidth();
            g.setColour (Design::outline);
            g.drawVerticalLine (juce::roundToInt (x), (float) area.getBottom(), (float) area.getBottom() + 4.0f);
            g.setColour (Design::textTertiary);
            g.drawText (juce::String (t, step < 1.0 ? 2 : 0), juce::Rectangle<float> (x - 30.0f, (float) area.getBottom() + 5.0f, 60.0f, 14.0f),
                        juce::Justification::centred);
        }

        g.setColour (Design::textSecondary);
        g.drawText ("Time (s)", juce::Rectangle<float> ((float) area.getX(), (float) area.getBottom() + 19.0f, (float) area.getWidth(), 14.0f),
                    juce::Justification::centred);
        drawRotatedText (g, "Frequency (Hz)", { (float) area.getX() - 56.0f, area.toFloat().getCentreY() });

        g.setColour (Design::outline);
        g.drawRect (area);
    }

    void drawColourBar (juce::Graphics& g, const juce::Rectangle<int>& bar, float peakReductionDb)
    {
        const auto colours = reductionColourTable();

        for (int y = 0; y < bar.getHeight(); ++y)
        {
            // The top row takes index 255 and the bottom row 0, matching the heatmap's direction;
            // the max with 1 keeps a one-pixel bar from dividing by zero.
            const auto index = (size_t) juce::jlimit (0, 255, 255 - y * 255 / std::max (1, bar.getHeight() - 1));
            g.setColour (juce::Colour (colours[index]));
            g.fillRect (bar.getX(), bar.getY() + y, bar.getWidth(), 1);
        }

        g.setColour (Design::outline);
        g.drawRect (bar);

        const float top = scaleTopDb (peakReductionDb);
        g.setFont (font (11.0f));
        g.setColour (Design::textTertiary);
        // Labels go at 0, half and the full top, each placed by its share of the bar height: an 18
        // dB top reads 0, 9 and 18 dB.
        for (const float db : { 0.0f, 0.5f * top, top })
        {
            const float y = (float) bar.getBottom() - db / top * (float) bar.getHeight();
            g.drawText (juce::String (db, 0) + " dB", juce::Rectangle<float> ((float) bar.getRight() + 4.0f, y - 7.0f, 50.0f, 14.0f),
                        juce::Justification::centredLeft);
        }

        g.setColour (Design::textSecondary);
        drawRotatedText (g, "Reduction", { (float) bar.getRight() + 50.0f, bar.toFloat().getCentreY() });
    }

    /** One spectrum curve in dB, one point per pixel column. */
    juce::Path spectrumPath (const juce::Rectangle<int>& area, const std::vector<double>& power, double sampleRate)
    {
        juce::Path path;
        const double binHz = sampleRate / spectraFrameSize (power.size());
        const double nyquist = 0.5 * sampleRate;

        // Columns run from 0 to the width inclusive, one point each, and stop at the first one
        // past Nyquist, so the curve ends there.
        for (int x = 0; x <= area.getWidth(); ++x)
        {
            const double hz = hzAt ((float) x / (float) area.getWidth());
            if (hz > nyquist)
                break;

            const double p = valueAt (power, hz, binHz);
            // Power becomes dB through 10·log10, floored at −100 dB, with 0 dB at the top edge: a
            // power of 0.01 is −20 dB, drawn a fifth of the way down.
            const float db = p > 0.0 ? std::max (LEVEL_FLOOR_DB, (float) (10.0 * std::log10 (p))) : LEVEL_FLOOR_DB;
            const float y = (float) area.getY() + db / LEVEL_FLOOR_DB * (float) area.getHeight();
            const juce::Point<float> point ((float) (area.getX() + x), y);

            if (x == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    }

    void drawLegend (juce::Graphics& g, const juce::Rectangle<int>& area)
    {
        auto row = juce::Rectangle<float> ((float) area.getRight() - 170.0f, (float) area.getY() + 8.0f, 160.0f, 16.0f);
        g.setFont (font (12.0f));

        for (const auto& [name, colour] : { std::pair { "Input (average)", Design::sidechain },
                                            std::pair { "Output (average)", Design::output } })
        {
            g.setColour (colour);
            g.fillRect (row.getX(), row.getCentreY() - 1.0f, 18.0f, 2.0f);
            g.setColour (Design::textSecondary);
            g.drawText (name, row.withTrimmedLeft (26.0f), juce::Justification::centredLeft);
            row.translate (0.0f, 17.0f);
        }
    }

    void drawSpectra (juce::Graphics& g, const juce::Rectangle<int>& area, const PlotData& data)
    {
        g.setColour (Design::bgSunken);
        g.fillRect (area);
        g.setFont (font (11.0f));

        // Six lines, 0 to −100 dB in 20 dB steps, placed by the same dB-to-height rule as the
        // curves.
        for (float db = 0.0f; db >= LEVEL_FLOOR_DB; db -= 20.0f)
        {
            const float y = (float) area.getY() + db / LEVEL_FLOOR_DB * (float) area.getHeight();
            g.setColour (Design::outline);
            g.drawHorizontalLine (juce::roundToInt (y), (float) area.getX(), (float) area.getRight());
            g.setColour (Design::textTertiary);
            g.drawText (juce::String ((int) db), juce::Rectangle<float> ((float) area.getX() - 40.0f, y - 7.0f, 34.0f, 14.0f),
                        juce::Justification::centredRight);
        }

        for (const double hz : GRID_HZ)
        {
            const float x = xForHz (area, hz);
            g.setColour (Design::outline);
            g.drawVerticalLine (juce::roundToInt (x), (float) area.getY(), (float) area.getBottom());
            g.setColour (Design::textTertiary);
            g.drawText (hzLabel (hz), juce::Rectangle<float> (x - 20.0f, (float) area.getBottom() + 5.0f, 40.0f, 14.0f),
                        juce::Justification::centred);
        }

        // The active range as the editor shows it: dimmed outside, its edges drawn.
        const float lowX = xForHz (area, std::max (LOWEST_HZ, data.activeLowHz));
        // Both edges are clamped to the axis first, so an edge beyond it leaves a zero-width
        // dimmed strip on that side.
        const float highX = xForHz (area, std::min (HIGHEST_HZ, data.activeHighHz));
        g.setColour (COLOUR_RANGE_OUTSIDE_DIM);
        g.fillRect (juce::Rectangle<float> ((float) area.getX(), (float) area.getY(), lowX - (float) area.getX(), (float) area.getHeight()));
        g.fillRect (juce::Rectangle<float> (highX, (float) area.getY(), (float) area.getRight() - highX, (float) area.getHeight()));
        g.setColour (Design::outlineStrong);
        g.drawVerticalLine (juce::roundToInt (lowX), (float) area.getY(), (float) area.getBottom());
        g.drawVerticalLine (juce::roundToInt (highX), (float) area.getY(), (float) area.getBottom());

        {
            juce::Graphics::ScopedSaveState state (g);
            // The clip keeps the filled shape and both strokes inside the panel frame.
            g.reduceClipRegion (area);

            const auto input = spectrumPath (area, data.inputPower, data.sampleRate);
            auto filled = input;
            // The input curve is closed down to the bottom edge and back to the left to give a
            // translucent fill under it. The output curve is only stroked, after the input, so it
            // lies over it.
            filled.lineTo (filled.getCurrentPosition().withY ((float) area.getBottom()));
            filled.lineTo ((float) area.getX(), (float) area.getBottom());
            filled.closeSubPath();
            g.setColour (Design::sidechain.withAlpha (0.15f));
            g.fillPath (filled);
            g.setColour (Design::sidechain);
            g.strokePath (input, juce::PathStrokeType (1.5f));
            g.setColour (Design::output);
            g.strokePath (spectrumPath (area, data.outputPower, data.sampleRate), juce::PathStrokeType (1.5f));
        }

        // Drawn after the curves, so the legend's two rows, 17 pixels apart in the top-right
        // corner, sit over them.
        drawLegend (g, area);

        g.setColour (Design::textSecondary);
        g.drawText ("Frequency (Hz)", juce::Rectangle<float> ((float) area.getX(), (float) area.getBottom() + 19.0f, (float) area.getWidth(), 14.0f),
                    juce::Justification::centred);
        drawRotatedText (g, "Level (dB)", { (float) area.getX() - 56.0f, area.toFloat().getCentreY() });

        g.setColour (Design::outline);
        g.drawRect (area);
    }
}

juce::Image drawPlot (const PlotData& data, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    const Layout layout (width, height);

    juce::Graphics g (image);
    g.fillAll (Design::bg);
    drawTitle (g, layout, data.subtitle);
    // drawHeatmap must come after the background fill and before its axes: it overwrites the
    // pixels below it, and the grid lines are meant to lie over it.
    drawHeatmap (g, image, layout.heatmap, data);
    drawHeatmapAxes (g, layout.heatmap, data);
    drawColourBar (g, layout.colourBar, data.peakReductionDb);
    drawSpectra (g, layout.spectra, data);
    return image;
}

void writePlot (const juce::Image& image, PendingFile& file)
{
    {
        // The stream lives in this inner scope so it is destroyed before finish(), as PendingFile
        // requires. flush moves its buffered bytes to the file so throwIfFailed sees any write
        // error, which is reported ahead of the encoder's own failure.
        const auto stream = file.createStream();
        juce::PNGImageFormat png;
        const auto written = png.writeImageToStream (image, *stream);
        stream->flush();
        file.throwIfFailed();

        if (! written)
            failFile ("cannot write " + file.getTarget().getFullPathName() + ": the PNG encoder failed");
    }
    // Sets the permissions and syncs the file; moving it over the target is commit(), a separate
    // step.
    file.finish();
}
}
