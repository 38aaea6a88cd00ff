/*
 * Condenses the processor's per-bin reduction frames into third-octave band statistics and a
 * bounded set of time columns. The constructor maps each band to processing bins and sizes the
 * columns from the input length. addFrame copies each published frame into a reused buffer, feeds
 * each band's value into that band's BandValues and merges the frame into the column its samples
 * fall in. bandStatistics and timeColumns read what was gathered.
 */
#include "ReductionHistory.h"

#include <algorithm>
#include <cmath>

namespace QSP::Render
{
namespace
{
    // Nominal third-octave centres from 20 Hz to 20 kHz; the exact centres are 1000 * 10^(n / 10).
    constexpr std::array<double, 31> NOMINAL_CENTRES_HZ {
        20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
        800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000
    };
    // Band i has the exact centre 1000 * 10^((i - 17) / 10); for i = 0 that is about 19.95 Hz.
    constexpr int firstBandIndex = -17; // n of the 20 Hz band
    constexpr int maxTimeColumns = 2048;

    // About three minutes of 48 kHz frames are kept exactly (4 MB for all bands); longer inputs go into
    // the histogram (6 MB for all bands, whatever the length).
    constexpr size_t maxExactValues = 1 << 15;
    constexpr double histogramStepDb = 0.001;
    constexpr double histogramTopDb = 48.0; // above the deepest reduction; larger values share the top step
    // 48 / 0.001 steps plus one for 0 dB gives 48001 counters, step s standing for s * 0.001 dB.
    constexpr size_t histogramSteps = (size_t) (histogramTopDb / histogramStepDb) + 1;

    size_t histogramStepOf (float valueDb) noexcept
    {
        // Rounds to the nearest step, so 1.2346 dB lands in step 1235; negative values clamp to
        // step 0.
        const auto step = std::floor ((double) valueDb / histogramStepDb + 0.5);
        return (size_t) juce::jlimit (0.0, (double) (histogramSteps - 1), step);
    }

    std::vector<ReductionHistory::Band> thirdOctaveBands (double sampleRate, FrameSize frame)
    {
        std::vector<ReductionHistory::Band> bands;
        const double binHz = sampleRate / frame.size();
        const int numBins = frame.bins();
        const double nyquist = 0.5 * sampleRate;

        for (size_t i = 0; i < NOMINAL_CENTRES_HZ.size(); ++i)
        {
            const double exactCentre = 1000.0 * std::pow (10.0, (firstBandIndex + (int) i) / 10.0);
            ReductionHistory::Band band;
            band.centreHz = NOMINAL_CENTRES_HZ[i];
            // The edges sit a twentieth of a decade either side of the centre, about 0.891 and
            // 1.122 times it.
            band.lowHz = exactCentre * std::pow (10.0, -0.05);
            band.highHz = exactCentre * std::pow (10.0, 0.05);

            // Centres only rise, so every later band would also start above Nyquist.
            if (band.lowHz >= nyquist)
                break;

            band.position = exactCentre / binHz;
            // Bins run from the first whose centre is at or above lowHz to the last below highHz,
            // skipping bin 0. At 48 kHz with a 4096-sample frame, bins are 11.72 Hz apart, and the
            // 20 Hz band (17.78 to 22.39 Hz) gets first 2 and last 1, so it falls to
            // interpolation.
            band.firstBin = std::max (1, (int) std::ceil (band.lowHz / binHz));
            band.lastBin = std::min (numBins - 1, (int) std::ceil (band.highHz / binHz) - 1);

            if (band.lastBin < band.firstBin)
            {
                band.interpolated = true;
                // Position 1.70 gives bins 1 and 2; capping at numBins - 2 keeps the second bin in
                // range.
                band.firstBin = juce::jlimit (0, numBins - 2, (int) std::floor (band.position));
                band.lastBin = band.firstBin + 1;
            }

            bands.push_back (band);
        }

        return bands;
    }

    /** Zero-based nearest rank of the 95th percentile of `count` values. */
    juce::int64 rank95 (juce::int64 count) noexcept
    {
        // For 10 values, ceil(9.5) - 1 = 9, the largest; for 1 value the rank is 0.
        return (juce::int64) std::ceil (0.95 * (double) count) - 1;
    }
}

void ReductionHistory::BandValues::add (float valueDb)
{
    sum += valueDb;
    largest = count == 0 ? valueDb : std::max (largest, valueDb);
    ++count;

    if (histogram.empty())
    {
        exact.push_back (valueDb);
        // Once the exact buffer is full, every later value goes to the histogram; a non-empty
        // histogram is what marks that mode.
        if (exact.size() == maxExactValues)
            foldIntoHistogram();
    }
    else
    {
        ++histogram[histogramStepOf (valueDb)];
    }
}

void ReductionHistory::BandValues::foldIntoHistogram()
{
    histogram.assign (histogramSteps, 0);
    for (auto v : exact)
        ++histogram[histogramStepOf (v)];
    exact = {};
}

float ReductionHistory::BandValues::percentile95() const
{
    if (count == 0)
        return 0.0f;

    const auto rank = rank95 (count);

    if (histogram.empty())
    {
        auto values = exact;
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) rank, values.end());
        return values[(size_t) rank];
    }

    juce::int64 seen = 0;
    for (size_t step = 0; step < histogram.size(); ++step)
    {
        seen += histogram[step];
        // The result is capped by largest because rounding can put a step above every stored
        // value, as when 1.2346 dB is counted at 1.235.
        if (seen > rank)
            return std::min (largest, (float) ((double) step * histogramStepDb));
    }
    return largest;
}

float ReductionHistory::Band::valueOf (const float* reductionDb) const noexcept
{
    if (interpolated)
    {
        // At position 1.70 the result is 0.3 of bin 1 plus 0.7 of bin 2.
        const auto frac = (float) juce::jlimit (0.0, 1.0, position - firstBin);
        return (1.0f - frac) * reductionDb[firstBin] + frac * reductionDb[lastBin];
    }

    float sum = 0.0f;
    for (int k = firstBin; k <= lastBin; ++k)
        sum += reductionDb[k];

    return sum / (float) (lastBin - firstBin + 1);
}

ReductionHistory::ReductionHistory (double rate, juce::int64 length, FrameSize frame)
    : inputLength (std::max<juce::int64> (1, length)),
      frameSize (frame),
      bands (thirdOctaveBands (rate, frame)),
      bandValues (bands.size())
{
    const auto frames = inputLength / frame.hop();
    // One column per hop of input, at least 1 and at most 2048.
    const auto numColumns = (size_t) juce::jlimit<juce::int64> (1, maxTimeColumns, frames);
    columns.assign (numColumns, Frame ((size_t) frame.bins(), 0.0f));
    columnFilled.assign (numColumns, false);
}

int ReductionHistory::columnOf (int frameNumber) const noexcept
{
    // A frame covers the frame's samples before it completed; its gains apply to that same stretch.
    const auto centre = juce::jlimit<juce::int64> (0, inputLength - 1,
                                                   (juce::int64) frameNumber * frameSize.hop() - frameSize.size() / 2);
    // With hop 1024, size 4096 and frame 10, the centre is 10240 - 2048 = 8192 samples in.
    // Multiplying by the column count before dividing keeps the fraction, and a centre below
    // inputLength keeps the result below the column count.
    return (int) (centre * (juce::int64) columns.size() / inputLength);
}

void ReductionHistory::addFrame (const std::array<std::atomic<float>, QSP::maxNumBins>& reductionDb, int frameNumber)
{
    // Kept between frames, so capturing one allocates nothing once the first is in.
    auto& frame = latestFrame;
    frame.resize ((size_t) frameSize.bins());
    // Because this starts at 0, a frame with no positive reduction is not counted as ducked, and
    // peak never goes below 0.
    float frameMax = 0.0f;

    for (size_t k = 0; k < frame.size(); ++k)
    {
        frame[k] = reductionDb[k].load (std::memory_order_relaxed);
        frameMax = std::max (frameMax, frame[k]);
    }

    for (size_t b = 0; b < bands.size(); ++b)
        bandValues[b].add (bands[b].valueOf (frame.data()));

    const auto column = (size_t) columnOf (frameNumber);
    for (size_t k = 0; k < frame.size(); ++k)
        columns[column][k] = std::max (columns[column][k], frame[k]);
    columnFilled[column] = true;

    ++captured;
    if (frameMax > 0.0f)
        ++ducked;
    peak = std::max (peak, frameMax);
    lastFrame = frameNumber;
}

std::vector<ReductionHistory::BandStatistics> ReductionHistory::bandStatistics() const
{
    std::vector<BandStatistics> result;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& values = bandValues[b];
        BandStatistics s;
        s.band = bands[b];

        if (! values.empty())
        {
            s.meanDb = values.mean();
            s.maxDb = values.max();
            s.p95Db = values.percentile95();
        }

        result.push_back (s);
    }

    return result;
}

std::vector<ReductionHistory::Frame> ReductionHistory::timeColumns() const
{
    auto held = columns;

    // Gaps are filled forward from the column before; an unfilled first column stays at zeros.
    for (size_t c = 1; c < held.size(); ++c)
        if (! columnFilled[c])
            held[c] = held[c - 1];

    return held;
}
}
