#pragma once

#include "dsp/SpectralSizes.h"

#include <juce_core/juce_core.h>

namespace QSP
{
/** One attack/release envelope per bin, updated once per sidechain frame, with the program-dependent
    auto-release (30 ms right after a rise, moving to 200 ms over 50 ms of release). */
class EnvelopeBank
{
public:
    /** Frames of `frameSize` at this rate: the time constants hold in milliseconds at every hop. */
    void prepare (double newSampleRate, FrameSize frameSize) noexcept;
    /** Clears the per-bin state only. */
    void reset() noexcept;

    /** Refreshes the manual coefficients when a time moved by more than 0.05 ms. */
    void setTimes (float attackMs, float releaseMs) noexcept;

    /** Advances bin k by one frame towards magnitude m and returns its new envelope. */
    float processBin (int k, float m, bool autoRelease) noexcept;

    /** Advances all bins of the frame by one frame towards `magnitudes`, as processBin does bin by bin, in one
        pass the compiler vectorises. The new envelopes are in envelopes(). */
    void processFrame (const float* magnitudes, bool autoRelease) noexcept;

    const float* envelopes() const noexcept { return envelope.data(); }

    /** One-pole coefficient of a time constant of `seconds` at the frame rate. */
    float coeff (double seconds) const noexcept;

    float getAttackCoeff() const noexcept { return attackCoeff; }
    float getReleaseCoeff() const noexcept { return releaseCoeff; }
    float getFastReleaseCoeff() const noexcept { return fastReleaseCoeff; }
    float getSlowReleaseCoeff() const noexcept { return slowReleaseCoeff; }
    float getBlendStep() const noexcept { return blendStep; }
    float getReleaseBlend (int k) const noexcept { return releaseBlend[(size_t) k]; }

private:
    std::array<float, maxNumBins> envelope {};
    std::array<float, maxNumBins> releaseBlend {};
    size_t bins = numBins;
    float attackCoeff = 1.0f;
    float releaseCoeff = 1.0f;
    float fastReleaseCoeff = 1.0f;
    float slowReleaseCoeff = 1.0f;
    float lastAttackMs = -1.0f;
    float lastReleaseMs = -1.0f;
    float blendStep = 0.0f;
    double sampleRate = 48000.0;
    double frameRate = 187.5;
};
}
