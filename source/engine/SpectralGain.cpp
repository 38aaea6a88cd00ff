#include "engine/SpectralGain.h"
#include "engine/VectorMath.h"

namespace QSP
{
void computeFrameGains (const float* envelopes, const float* rangeWeights, float thresholdDb, float depthDb,
                        float* reductionDb, float* gains) noexcept
{
    if (depthDb <= 0.0f)
    {
        std::fill (reductionDb, reductionDb + numBins, 0.0f);
        std::fill (gains, gains + numBins, 1.0f);
        return;
    }

    constexpr float octavesPerDb = -0.16609640474436813f; // 10^(-r/20) = 2^(r * -log2(10) / 20)

    for (int k = 0; k < numBins; ++k)
    {
        // Every lane computes every branch; the selects keep the floors of the scalar law.
        const float level = envelopes[k] * (1.0f / 512.0f);
        const float db = VectorMath::decibelsOfPositive (level);
        const float levelDb = level > 0.0f ? (db > dbFloor ? db : dbFloor) : dbFloor;
        const float over = levelDb - thresholdDb;
        const float capped = over < depthDb ? over : depthDb;
        const float r = (levelDb <= thresholdDb ? 0.0f : capped) * rangeWeights[k];
        const float gain = VectorMath::exp2 (r * octavesPerDb);

        reductionDb[k] = r;
        gains[k] = r <= 0.0f ? 1.0f : (r >= 100.0f ? 0.0f : gain);
    }
}
}
