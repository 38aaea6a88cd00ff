#pragma once

#include "Quellspan.h"

namespace QSP
{
/** The automatic threshold: 6 dB under a five-second average of the sidechain's mean bin level,
    held between -80 and -20 dBFS. Runs on every frame so switching it on starts from a settled value. */
class AutoSensitivity
{
public:
    /** Starts the average at -60 dBFS; `coefficient` is the per-frame coefficient of 5 seconds. */
    void prepare (float coefficient) noexcept;

    /** One frame: `magnitudes` are the 513 raw sidechain magnitudes. Returns the threshold in dBFS. */
    template <typename Magnitudes>
    float update (const Magnitudes& magnitudes) noexcept
    {
        double sum = 0.0;
        for (int k = 1; k < numBins - 1; ++k)
            sum += (double) magnitudes[(size_t) k];
        return updateWithMean ((float) (sum / (numBins - 2)));
    }

    float getLongTermLevelDb() const noexcept { return longTermLevelDb; }
    float getCoefficient() const noexcept { return longTermCoeff; }

private:
    float updateWithMean (float mean) noexcept;

    float longTermLevelDb = -60.0f;
    float longTermCoeff = 0.001f;
};
}
