/*
 * Per-bin one-pole envelope followers that step once per spectral frame. prepare sets the frame
 * rate and the fixed release coefficients. setTimes turns attack and release times into
 * coefficients. processBin moves one bin's envelope toward its new magnitude.
 */
#include "engine/EnvelopeBank.h"

namespace QSP
{
void EnvelopeBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    frameRate = sampleRate / hopSize;
    fastReleaseCoeff = coeff (0.03);
    slowReleaseCoeff = coeff (0.2);
    const double blendFrames = 0.05 * frameRate;
    // At 48 kHz with a hop of 256, frameRate is 187.5 and blendFrames is 9.375, so blendStep is
    // about 0.107 and the blend reaches 1 in ten frames.
    blendStep = blendFrames > 0.0 ? (float) (1.0 / blendFrames) : 1.0f;
    // These impossible times make the next setTimes recompute both coefficients for the new frame
    // rate.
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
    // A zero time or no frame rate gives 1, so the envelope jumps straight to its input.
    if (seconds <= 0.0 || frameRate <= 0.0)
        return 1.0f;

    return juce::jlimit (0.0f, 1.0f, (float) (1.0 - std::exp (-1.0 / (seconds * frameRate))));
}

void EnvelopeBank::setTimes (float attackMs, float releaseMs) noexcept
{
    // Coefficients are recomputed only on a change above 0.05 ms, which keeps the exp off most
    // frames.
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
    // A non-finite magnitude (NaN or infinity on the sidechain) would poison the envelope for good;
    // count it as silence so the bin recovers once the bad samples have left the frame.
    if (! std::isfinite (m))
        m = 0.0f;

    auto& e = envelope[(size_t) k];
    auto& b = releaseBlend[(size_t) k];
    float c;

    if (autoRelease)
    {
        // In auto mode, a rising bin restarts its blend at 0, so its release starts at the fast
        // rate and slides toward the slow one over about 50 ms.
        if (m > e)
        {
            b = 0.0f;
            c = attackCoeff;
        }
        else
        {
            if (b < 1.0f)
                b = std::min (b + blendStep, 1.0f);
            c = (1.0f - b) * fastReleaseCoeff + b * slowReleaseCoeff;
        }
    }
    else
    {
        b = 1.0f;
        c = m > e ? attackCoeff : releaseCoeff;
    }

    e = e + (m - e) * c;
    return e;
}
}
