#pragma once

#include "dsp/SpectralSizes.h"

#include <juce_core/juce_core.h>

namespace QSP
{
/** The automatic threshold: 6 dB under a five-second average of the sidechain's mean bin level,
    held between -80 and -20 dBFS. Runs on every frame so switching it on starts from a settled value. */
class AutoSensitivity
{
public:
    /** Starts the average at -60 dBFS; `coefficient` is the per-frame coefficient of 5 seconds, `bins`
        the bins of a frame. */
    void prepare (float coefficient, int bins) noexcept;

    /** One frame: `magnitudes` are the frame's raw sidechain magnitudes, whose mean over the bins
        between DC and Nyquist counts. Returns the threshold in dBFS. */
    template <typename Magnitudes>
    float update (const Magnitudes& magnitudes) noexcept
    {
        // Four running sums, so the additions need not wait for each other; still in double precision.
        std::array<double, 4> sums {};
        size_t k = 1;
        const auto nyquist = (size_t) bins - 1;
        for (; k + 4 <= nyquist; k += 4)
            for (size_t j = 0; j < 4; ++j)
                sums[j] += (double) magnitudes[k + j];
        for (; k < nyquist; ++k)
            sums[0] += (double) magnitudes[k];
        const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        return updateWithMean ((float) (sum / (bins - 2)));
    }


private:
    float updateWithMean (float mean) noexcept;

    float longTermLevelDb = -60.0f;
    float longTermCoeff = 0.001f;
    int bins = numBins;
};
}
