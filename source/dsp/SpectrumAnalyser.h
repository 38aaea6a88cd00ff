#pragma once

#include "dsp/SpectralSizes.h"
#include "dsp/FftPlan.h"
#include "dsp/StaggeredArrays.h"

#include <atomic>

namespace QSP
{
/** A magnitude spectrum of the last 2^Order samples, refreshed every Hop samples, through a symmetric
    Hann window normalised to mean 1: a full-scale bin-centred sine reads 2^(Order-1).
    With Publishes, the magnitudes are also stored as relaxed atomics so the editor can read them while
    the audio thread writes; without, only the audio thread's latestMagnitudes() hold them and the
    atomics read 0. Non-finite samples enter the ring as 0. */
template <int Order, int Hop, bool Publishes>
class SpectrumAnalyser
{
public:
    static constexpr size_t size = size_t { 1 } << Order;
    static constexpr size_t bins = size / 2 + 1;

    SpectrumAnalyser();

    void prepare() noexcept { reset(); }
    void reset() noexcept;

    /** Returns true when this sample completed a frame. */
    bool pushSample (float x) noexcept { return push (&x, 1); }

    /** Pushes a run of samples that ends at the next frame at the latest (numSamples no more than
        samplesUntilFrame()). Returns true when the run's last sample completed a frame. */
    bool push (const float* x, int numSamples) noexcept;

    /** As push with the mean of two channels, (a + b) / 2 sample by sample; with b null, a alone. */
    bool pushMean (const float* a, const float* b, int numSamples) noexcept;

    /** Samples still to come until the next frame completes, 1 to Hop. */
    int samplesUntilFrame() const noexcept { return Hop - hopCounter; }

    /** While off, the ring keeps filling but frames are not transformed, and the magnitudes read 0.
        Since a frame depends only on the ring, the first frame after switching on is the one that
        always-on transforms would have produced. On by default. */
    void setTransforming (bool shouldTransform) noexcept;

    float magnitude (int bin) const noexcept { return magnitudes[(size_t) bin].load (std::memory_order_relaxed); }

    /** The latest frame's magnitudes as plain floats, for the audio thread that produced them. */
    const float* latestMagnitudes() const noexcept { return latest; }

    std::array<std::atomic<float>, bins> magnitudes {};

private:
    bool advance (size_t numSamples) noexcept;
    void analyseFrame() noexcept;
    void clearMagnitudes() noexcept;

    FftPlan forward { Order, FftPlan::Direction::realToComplex };
    size_t fifoPos = 0;
    int hopCounter = 0;
    bool transforming = true;

    static constexpr size_t windowSlot = 4;
    static const float* sharedWindow();

    // The frame is written from the ring (an odd slot) and the window (shared by all analysers of this
    // size, at its own slot); the transform runs straight from the frame into its spectrum (re, im
    // pairs), whose magnitudes go to `latest`.
    StaggeredArrays<size + 2, 7> arrays;
    float* const frame = arrays[0];
    float* const fifo = arrays[1];
    float* const spectrum = arrays[5];
    float* const latest = arrays[6];
    const float* const window;

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyser)
};

// The sidechain's magnitudes feed only the gain computer on the audio thread; the displays' the editor.
using SidechainAnalyser = SpectrumAnalyser<fftOrder, hopSize, false>;
using DisplayAnalyser = SpectrumAnalyser<displayFftOrder, displayHopSize, true>;

extern template class SpectrumAnalyser<fftOrder, hopSize, false>;
extern template class SpectrumAnalyser<displayFftOrder, displayHopSize, true>;
}
