#pragma once

#include "dsp/SpectralSizes.h"

#include <juce_core/juce_core.h>

namespace QSP
{
/** 20 log10 of an amplitude, floored at -100 dB; 0 and below read -100. */
inline float levelDbFromAmplitude (float amplitude) noexcept
{
    return amplitude > 0.0f ? std::max (20.0f * std::log10 (amplitude), dbFloor) : dbFloor;
}

/** One dB of reduction per dB above the threshold, capped at the depth, scaled by the range weight. */
inline float reductionForLevel (float levelDb, float thresholdDb, float depthDb, float weight) noexcept
{
    const float r = (depthDb <= 0.0f || levelDb <= thresholdDb) ? 0.0f : std::min (levelDb - thresholdDb, depthDb);
    return r * weight;
}

/** Linear gain of a reduction in dB; 100 dB or more is silence. */
inline float gainForReduction (float reductionDb) noexcept
{
    if (reductionDb <= 0.0f)
        return 1.0f;
    if (reductionDb >= 100.0f)
        return 0.0f;
    return std::pow (10.0f, -reductionDb / 20.0f);
}

/** The gain law above for the `bins` bins of a frame, from the envelopes in raw sidechain units
    (rawUnitsAtFullScale at full scale): the linear gain per bin, agreeing with the per-bin functions to float rounding.
    Inside the range's whole bins (weight exactly 1, wholeBegin up to wholeEnd) the gain needs no
    logarithm: a level above the threshold by a factor gets the reciprocal of that factor, down to
    the depth's gain. Only the edges and the bins outside take the logarithm and the power. */
void computeFrameGains (const float* envelopes, const float* rangeWeights, int bins, int wholeBegin, int wholeEnd,
                        float thresholdDb, float depthDb, float* gains) noexcept;

/** The reduction in dB per bin by the same law, for meters and displays. */
void computeFrameReductions (const float* envelopes, const float* rangeWeights, int bins, float thresholdDb,
                             float depthDb, float* reductionDb) noexcept;
}
