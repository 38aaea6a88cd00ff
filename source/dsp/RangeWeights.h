#pragma once

#include "dsp/SpectralSizes.h"

#include <juce_core/juce_core.h>

namespace QSP
{
/** Per-bin weight of the active range: 1 inside, 0 outside, raised-cosine edges a sixth of an octave
    wide in log frequency. DC is never ducked. */
class RangeWeights
{
public:
    /** Bins of `frameSize` from here on; forces a rebuild at the next update. */
    void prepare (FrameSize frameSize) noexcept;

    /** Fills the table for the range lo..hi at the given sample rate. */
    void build (float lo, float hi, double sampleRate) noexcept;

    /** Rebuilds for the smoothed range when an edge moved by more than half a hertz since the last
        rebuild. The range spans at least one octave and stops at Nyquist. */
    void update (float low, float high, double sampleRate) noexcept;

    /** Forces a rebuild at the next update. */
    void invalidate() noexcept { cachedLowHz = cachedHighHz = -1.0f; }

    const float* data() const noexcept { return weights.data(); }

    /** The bins of weight exactly 1, wholeBegin() up to wholeEnd(): the range without its edges. Every
        bin outside has a weight below 1. Empty (both 0) when no bin has the full weight. */
    int wholeBegin() const noexcept { return firstWhole; }
    int wholeEnd() const noexcept { return endWhole; }

private:
    void findWholeBins() noexcept;

    std::array<float, maxNumBins> weights {};
    int size = fftSize, bins = numBins;
    int firstWhole = 0, endWhole = 0;
    float cachedLowHz = -1.0f;
    float cachedHighHz = -1.0f;
};
}
