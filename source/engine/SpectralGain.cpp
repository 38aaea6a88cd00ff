#include "engine/SpectralGain.h"
#include "engine/VectorMath.h"

namespace QSP
{
QSP_VECTOR_CLONES void computeFrameGains (const float* envelopes, const float* rangeWeights, float thresholdDb, float depthDb,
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
        // Every lane computes every branch, so the selects are kept few. Envelopes are never negative;
        // one of 0 (or a denormal) reads far below the floor, and a reduction of 0 gives a gain of
        // exactly 1, as the scalar law has it.
        const float db = VectorMath::decibelsOfPositive (envelopes[k] * (1.0f / 512.0f));
        const float levelDb = db > dbFloor ? db : dbFloor;
        const float over = levelDb - thresholdDb;
        const float capped = over < depthDb ? over : depthDb;
        const float r = (levelDb <= thresholdDb ? 0.0f : capped) * rangeWeights[k];

        reductionDb[k] = r;
        gains[k] = r < 100.0f ? VectorMath::exp2 (r * octavesPerDb) : 0.0f;
    }
}
}
