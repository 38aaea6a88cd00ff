#pragma once

#include "Quellspan.h"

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

    using Frame = std::array<float, QSP::numBins>;

    /** `inputLength` and `sampleRate` place the frames on the picture's time axis. */
    ReductionHistory (double sampleRate, juce::int64 inputLength);

    /** Takes the frame the processor published; `frameNumber` is its sidechain frame count. */
    void addFrame (const std::array<std::atomic<float>, QSP::numBins>& reductionDb, int frameNumber);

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

    juce::int64 inputLength;
    std::vector<Band> bands;
    std::vector<std::vector<float>> bandValues; // [band][captured frame]
    std::vector<Frame> columns;
    std::vector<bool> columnFilled;
    int captured = 0, ducked = 0, lastFrame = 0;
    float peak = 0.0f;
};
}
