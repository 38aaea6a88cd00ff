#include "dsp/AutoSensitivity.h"
#include "dsp/SpectralGain.h"

namespace QSP
{
void AutoSensitivity::prepare (float coefficient, int binsOfFrame) noexcept
{
    bins = binsOfFrame;
    longTermLevelDb = -60.0f;
    longTermCoeff = coefficient;
}

float AutoSensitivity::updateWithMean (float mean) noexcept
{
    // Non-finite sidechain frames count as silence, or the average would stay NaN for ever.
    if (! std::isfinite (mean))
        mean = 0.0f;

    const float meanDb = levelDbFromAmplitude (mean * (1.0f / rawUnitsAtFullScale));
    longTermLevelDb = longTermLevelDb + (meanDb - longTermLevelDb) * longTermCoeff;

    const float t = longTermLevelDb - 6.0f;
    return t < -80.0f ? -80.0f : std::min (t, -20.0f);
}
}
