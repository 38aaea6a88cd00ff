#include "dsp/SpectralGain.h"
#include "dsp/VectorMath.h"

namespace QSP
{
namespace
{
    constexpr float octavesPerDb = -0.16609640474436813f; // 10^(-r/20) = 2^(r * -log2(10) / 20)

    /** The reduction of one bin, weighted, from the logarithm of its envelope. Every lane computes every
        branch, so the selects are kept few. Envelopes are never negative; one of 0 (or a denormal) reads
        far below the floor. */
    inline float weightedReduction (float envelope, float weight, float thresholdDb, float depthDb) noexcept
    {
        const float db = VectorMath::decibelsOfPositive (envelope * (1.0f / rawUnitsAtFullScale));
        const float levelDb = db > dbFloor ? db : dbFloor;
        const float over = levelDb - thresholdDb;
        const float capped = over < depthDb ? over : depthDb;
        return (levelDb <= thresholdDb ? 0.0f : capped) * weight;
    }

    /** A reduction of 0 gives a gain of exactly 1, as the scalar law has it. */
    inline float gainOf (float reductionDb) noexcept
    {
        return reductionDb < 100.0f ? VectorMath::exp2 (reductionDb * octavesPerDb) : 0.0f;
    }

    QSP_VECTOR_CLONES void gainsByLogarithm (const float* __restrict envelopes, const float* __restrict weights, int begin,
                                             int end, float thresholdDb, float depthDb, float* __restrict gains) noexcept
    {
        for (int k = begin; k < end; ++k)
            gains[k] = gainOf (weightedReduction (envelopes[k], weights[k], thresholdDb, depthDb));
    }

    /** The whole bins' gains as ratios. The level is floored at -100 dB as in the scalar law; a gain at
        or below `silentBelow` is the reduction of 100 dB or more that the law makes silence. */
    QSP_VECTOR_CLONES void gainsByRatio (const float* __restrict envelopes, int begin, int end, float thresholdRaw,
                                         float floorRaw, float depthGain, float silentBelow, float* __restrict gains) noexcept
    {
        for (int k = begin; k < end; ++k)
        {
            const float level = envelopes[k] > floorRaw ? envelopes[k] : floorRaw;
            const float ratio = thresholdRaw / level;
            const float ducked = ratio > depthGain ? ratio : depthGain;
            const float gain = level > thresholdRaw ? ducked : 1.0f;
            gains[k] = gain > silentBelow ? gain : 0.0f;
        }
    }
}

void computeFrameGains (const float* envelopes, const float* rangeWeights, int bins, int wholeBegin, int wholeEnd,
                        float thresholdDb, float depthDb, float* gains) noexcept
{
    jassert (0 <= wholeBegin && wholeBegin <= wholeEnd && wholeEnd <= bins);

    if (depthDb <= 0.0f)
    {
        std::fill (gains, gains + bins, 1.0f);
        return;
    }

    const float thresholdRaw = rawUnitsAtFullScale * std::pow (10.0f, thresholdDb / 20.0f);
    const float floorRaw = rawUnitsAtFullScale * std::pow (10.0f, dbFloor / 20.0f);
    const float depthGain = std::pow (10.0f, -depthDb / 20.0f);
    const float silentBelow = depthDb >= 100.0f ? std::pow (10.0f, -100.0f / 20.0f) : 0.0f;

    gainsByLogarithm (envelopes, rangeWeights, 0, wholeBegin, thresholdDb, depthDb, gains);
    gainsByRatio (envelopes, wholeBegin, wholeEnd, thresholdRaw, floorRaw, depthGain, silentBelow, gains);
    gainsByLogarithm (envelopes, rangeWeights, wholeEnd, bins, thresholdDb, depthDb, gains);
}

QSP_VECTOR_CLONES void computeFrameReductions (const float* __restrict envelopes, const float* __restrict rangeWeights,
                                               int bins, float thresholdDb, float depthDb, float* __restrict reductionDb) noexcept
{
    if (depthDb <= 0.0f)
    {
        std::fill (reductionDb, reductionDb + bins, 0.0f);
        return;
    }

    for (int k = 0; k < bins; ++k)
        reductionDb[k] = weightedReduction (envelopes[k], rangeWeights[k], thresholdDb, depthDb);
}
}
