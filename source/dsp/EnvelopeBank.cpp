#include "dsp/EnvelopeBank.h"
#include "dsp/VectorMath.h"

namespace QSP
{
namespace
{
    struct Coefficients
    {
        float attack, release, fastRelease, slowRelease, blendStep;
    };

    /** One frame of one bin. Written as selects rather than branches so that a loop over the bins
        vectorises; the result is that of the branchy rule (a blend already at 1 stays at 1). */
    inline void stepBin (float& envelope, float& blend, float magnitude, bool autoRelease, const Coefficients& c) noexcept
    {
        // A non-finite magnitude (NaN or infinity on the sidechain) would poison the envelope for good;
        // count it as silence so the bin recovers once the bad samples have left the frame.
        const float m = VectorMath::finiteOrZero (magnitude);
        const float e = envelope;
        const bool rising = m > e;
        float coeff;

        if (autoRelease)
        {
            const float released = blend + c.blendStep;
            blend = rising ? 0.0f : (released < 1.0f ? released : 1.0f);
            coeff = rising ? c.attack : (1.0f - blend) * c.fastRelease + blend * c.slowRelease;
        }
        else
        {
            blend = 1.0f;
            coeff = rising ? c.attack : c.release;
        }

        envelope = e + (m - e) * coeff;
    }
}

void EnvelopeBank::prepare (double newSampleRate, FrameSize frameSize) noexcept
{
    sampleRate = newSampleRate;
    bins = (size_t) frameSize.bins();
    frameRate = sampleRate / frameSize.hop();
    fastReleaseCoeff = coeff (0.03);
    slowReleaseCoeff = coeff (0.2);
    const double blendFrames = 0.05 * frameRate;
    blendStep = blendFrames > 0.0 ? (float) (1.0 / blendFrames) : 1.0f;
    lastAttackMs = -1.0f;
    lastReleaseMs = -1.0f;
    reset();
}

void EnvelopeBank::reset() noexcept
{
    envelope.fill (0.0f);
    releaseBlend.fill (1.0f);
}

float EnvelopeBank::coeff (double seconds) const noexcept
{
    if (seconds <= 0.0 || frameRate <= 0.0)
        return 1.0f;

    return juce::jlimit (0.0f, 1.0f, (float) (1.0 - std::exp (-1.0 / (seconds * frameRate))));
}

void EnvelopeBank::setTimes (float attackMs, float releaseMs) noexcept
{
    if (std::abs (attackMs - lastAttackMs) > 0.05f)
    {
        attackCoeff = coeff (attackMs * 0.001);
        lastAttackMs = attackMs;
    }

    if (std::abs (releaseMs - lastReleaseMs) > 0.05f)
    {
        releaseCoeff = coeff (releaseMs * 0.001);
        lastReleaseMs = releaseMs;
    }
}

float EnvelopeBank::processBin (int k, float m, bool autoRelease) noexcept
{
    const Coefficients c { attackCoeff, releaseCoeff, fastReleaseCoeff, slowReleaseCoeff, blendStep };
    stepBin (envelope[(size_t) k], releaseBlend[(size_t) k], m, autoRelease, c);
    return envelope[(size_t) k];
}

void EnvelopeBank::processFrame (const float* magnitudes, bool autoRelease) noexcept
{
    const Coefficients c { attackCoeff, releaseCoeff, fastReleaseCoeff, slowReleaseCoeff, blendStep };

    // Two loops, so that neither carries the switch inside.
    if (autoRelease)
        for (size_t k = 0; k < bins; ++k)
            stepBin (envelope[k], releaseBlend[k], magnitudes[k], true, c);
    else
        for (size_t k = 0; k < bins; ++k)
            stepBin (envelope[k], releaseBlend[k], magnitudes[k], false, c);
}
}
