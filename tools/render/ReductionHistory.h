#pragma once

#include "dsp/SpectralSizes.h"

#include <juce_core/juce_core.h>

#include <array>

#include <atomic>
#include <vector>

namespace QSP::Render
{
/** The per-bin reduction frames the processor published during a render, condensed into
    third-octave band statistics for the report and time columns for the picture. */
class ReductionHistory
{
public:
    /** A third-octave band and the processing bins that stand for it: the mean of the bins whose
        centres lie inside, or, when none do, the value interpolated at the centre frequency. */
    struct Band
    {
        double centreHz = 0, lowHz = 0, highHz = 0;
        int firstBin = 0, lastBin = 0;
        bool interpolated = false;
        double position = 0; // fractional bin of the exact centre frequency

        float valueOf (const float* reductionDb) const noexcept;
    };

    struct BandStatistics
    {
        Band band;
        float meanDb = 0, p95Db = 0, maxDb = 0;
    };

    using Frame = std::vector<float>; // the reduction of each bin of the processor's frame

    /** `inputLength` and `sampleRate` place the frames on the picture's time axis; `frame` is the
        processor's frame at that rate. */
    ReductionHistory (double sampleRate, juce::int64 inputLength, FrameSize frame);

    /** Takes the frame the processor published; `frameNumber` is its sidechain frame count. */
    void addFrame (const std::array<std::atomic<float>, QSP::maxNumBins>& reductionDb, int frameNumber);

    /** Samples between the processor's frames, and its latency. */
    int hopSize() const noexcept { return frameSize.hop(); }
    int latencySamples() const noexcept { return frameSize.latency(); }

    const std::vector<Band>& getBands() const noexcept { return bands; }
    std::vector<BandStatistics> bandStatistics() const;

    int framesCaptured() const noexcept { return captured; }
    int framesWithReduction() const noexcept { return ducked; }
    int lastFrameNumber() const noexcept { return lastFrame; }
    float peakReductionDb() const noexcept { return peak; }

    /** The largest reduction per bin within each time column; a column no frame fell into repeats
        the one before it, as a display holding its last frame would. */
    std::vector<Frame> timeColumns() const;

private:
    int columnOf (int frameNumber) const noexcept;

    /** One band's values over time, in bounded memory: kept exactly for the first frames (minutes of
        audio), then as a histogram of 0.001 dB steps, so hours of input take a few MB. */
    class BandValues
    {
    public:
        void add (float valueDb);
        bool empty() const noexcept { return count == 0; }
        float mean() const noexcept { return (float) (sum / (double) count); }
        float max() const noexcept { return largest; }
        /** Nearest-rank 95th percentile: exact while the values are kept, else to within 0.0005 dB. */
        float percentile95() const;

    private:
        void foldIntoHistogram();

        std::vector<float> exact;
        std::vector<juce::uint32> histogram;
        juce::int64 count = 0;
        double sum = 0.0;
        float largest = 0.0f;
    };

    juce::int64 inputLength;
    FrameSize frameSize;
    std::vector<Band> bands;
    std::vector<BandValues> bandValues;
    std::vector<Frame> columns;
    Frame latestFrame;
    std::vector<bool> columnFilled;
    int captured = 0, ducked = 0, lastFrame = 0;
    float peak = 0.0f;
};
}
