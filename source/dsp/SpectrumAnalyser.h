#pragma once

#include "dsp/SpectralSizes.h"
#include "dsp/FftPlan.h"
#include "dsp/StaggeredArrays.h"

#include <atomic>

namespace QSP
{
/** A magnitude spectrum of the last 2^order samples, refreshed every quarter of that, through a symmetric
    Hann window normalised to mean 1. The order runs from BaseOrder up to three above, chosen at prepare;
    the magnitudes are in the units of the base size at every order (a full-scale bin-centred sine reads
    2^(BaseOrder-1)), so a level reads the same whatever the size.
    With Publishes, the magnitudes are also stored as relaxed atomics so the editor can read them while
    the audio thread writes; without, only the audio thread's latestMagnitudes() hold them and the
    atomics read 0. Non-finite samples enter the ring as 0. */
template <int BaseOrder, bool Publishes>
class SpectrumAnalyser
{
public:
    static constexpr int maxOrder = BaseOrder + 3;
    static constexpr size_t maxSize = size_t { 1 } << maxOrder;
    static constexpr size_t maxBins = maxSize / 2 + 1;

    SpectrumAnalyser();

    /** Clears all state and takes 2^order-point frames from here on. */
    void prepare (int order) noexcept;
    void reset() noexcept;

    /** Points of a frame, and bins (size / 2 + 1) of a spectrum, at the order prepared. */
    int frameSize() const noexcept { return (int) size; }
    int numBins() const noexcept { return (int) bins; }

    /** Returns true when this sample completed a frame. */
    bool pushSample (float x) noexcept { return push (&x, 1); }

    /** Pushes a run of samples that ends at the next frame at the latest (numSamples no more than
        samplesUntilFrame()). Returns true when the run's last sample completed a frame. */
    bool push (const float* x, int numSamples) noexcept;

    /** As push with the mean of two channels, (a + b) / 2 sample by sample; with b null, a alone. */
    bool pushMean (const float* a, const float* b, int numSamples) noexcept;

    /** Samples still to come until the next frame completes, 1 to the hop. */
    int samplesUntilFrame() const noexcept { return hop - hopCounter; }

    /** While off, the ring keeps filling but frames are not transformed, and the magnitudes read 0.
        Since a frame depends only on the ring, the first frame after switching on is the one that
        always-on transforms would have produced. On by default. */
    void setTransforming (bool shouldTransform) noexcept;

    float magnitude (int bin) const noexcept { return magnitudes[(size_t) bin].load (std::memory_order_relaxed); }

    /** The latest frame's magnitudes as plain floats, for the audio thread that produced them. */
    const float* latestMagnitudes() const noexcept { return latest; }

    /** The latest magnitudes, numBins() of them; the rest read 0. */
    std::array<std::atomic<float>, maxBins> magnitudes {};

private:
    bool advance (size_t numSamples) noexcept;
    void analyseFrame() noexcept;
    void clearMagnitudes() noexcept;

    FftPlans forward { FftPlan::Direction::realToComplex, BaseOrder };
    size_t size = size_t { 1 } << BaseOrder;
    size_t bins = size / 2 + 1;
    int hop = (int) size / 4;
    float toBaseUnits = 1.0f;
    const FftPlan* plan = nullptr;
    size_t fifoPos = 0;
    int hopCounter = 0;
    bool transforming = true;

    static constexpr size_t windowSlot = 4;
    static const float* sharedWindow (int order);

    // The frame is written from the ring (an odd slot) and the window (shared by all analysers of this
    // size, at its own slot); the transform runs straight from the frame into its spectrum (re, im
    // pairs), whose magnitudes go to `latest`.
    StaggeredArrays<maxSize + 2, 7> arrays;
    float* const frame = arrays[0];
    float* const fifo = arrays[1];
    float* const spectrum = arrays[5];
    float* const latest = arrays[6];
    const float* window = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};

// The sidechain's magnitudes feed only the gain computer on the audio thread; the displays' the editor.
using SidechainAnalyser = SpectrumAnalyser<fftOrder, false>;
using DisplayAnalyser = SpectrumAnalyser<displayFftOrder, true>;

extern template class SpectrumAnalyser<fftOrder, false>;
extern template class SpectrumAnalyser<displayFftOrder, true>;
}
