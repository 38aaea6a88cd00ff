#include "dsp/SpectrumAnalyser.h"
#include "dsp/VectorOps.h"
#include "dsp/VectorMath.h"

namespace QSP
{
namespace
{
    void copyFinite (const float* source, float* destination, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            destination[i] = VectorMath::finiteOrZero (source[i]);
    }

    /** (a + b) / 2 of each sample, a non-finite mean as 0. */
    void meanOfTwoFinite (const float* a, const float* b, float* destination, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            destination[i] = VectorMath::finiteOrZero ((a[i] + b[i]) * 0.5f);
    }

    /** |re + i im| of each bin of a transform packed as re, im pairs. Unlike std::abs of a complex number
        this needs no library call per bin; it only loses range below 1e-19, far under the -100 dB floor. */
    QSP_VECTOR_CLONES void magnitudesOf (const float* __restrict spectrum, float* __restrict out, size_t bins) noexcept
    {
        for (size_t k = 0; k < bins; ++k)
        {
            const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
            out[k] = std::sqrt (re * re + im * im);
        }
    }
}

template <int Order, int Hop, bool Publishes>
const float* SpectrumAnalyser<Order, Hop, Publishes>::sharedWindow()
{
    // JUCE's normalised Hann, kept as a table so the ring can be windowed while it is unrolled. The same
    // for every analyser of this size: built once, then only read, in the slot the analyser's own arrays
    // leave to it.
    static const auto tables = []
    {
        auto t = std::make_unique<StaggeredArrays<size, windowSlot + 1>>();
        float* hannTable = (*t)[windowSlot];
        juce::dsp::WindowingFunction<float> hann (size, juce::dsp::WindowingFunction<float>::hann, true);
        std::fill_n (hannTable, size, 1.0f);
        hann.multiplyWithWindowingTable (hannTable, size);
        return t;
    }();

    return (*tables)[windowSlot];
}

template <int Order, int Hop, bool Publishes>
SpectrumAnalyser<Order, Hop, Publishes>::SpectrumAnalyser() : window (sharedWindow())
{
    reset();
}

template <int Order, int Hop, bool Publishes>
void SpectrumAnalyser<Order, Hop, Publishes>::reset() noexcept
{
    std::fill_n (fifo, size, 0.0f);
    std::fill_n (frame, size, 0.0f);
    std::fill_n (spectrum, 2 * bins, 0.0f);
    std::fill_n (latest, bins, 0.0f);
    fifoPos = 0;
    hopCounter = 0;
    clearMagnitudes();
}

template <int Order, int Hop, bool Publishes>
void SpectrumAnalyser<Order, Hop, Publishes>::clearMagnitudes() noexcept
{
    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

template <int Order, int Hop, bool Publishes>
void SpectrumAnalyser<Order, Hop, Publishes>::setTransforming (bool shouldTransform) noexcept
{
    // A spectrum left over from before would otherwise greet the next reader.
    if (transforming && ! shouldTransform)
        clearMagnitudes();

    transforming = shouldTransform;
}

template <int Order, int Hop, bool Publishes>
bool SpectrumAnalyser<Order, Hop, Publishes>::push (const float* x, int numSamples) noexcept
{
    jassert (numSamples > 0 && numSamples <= samplesUntilFrame());
    const auto n = (size_t) numSamples;
    const size_t untilWrap = std::min (n, size - fifoPos);
    copyFinite (x, fifo + fifoPos, untilWrap);
    copyFinite (x + untilWrap, fifo, n - untilWrap);
    return advance (n);
}

template <int Order, int Hop, bool Publishes>
bool SpectrumAnalyser<Order, Hop, Publishes>::pushMean (const float* a, const float* b, int numSamples) noexcept
{
    if (b == nullptr)
        return push (a, numSamples);

    jassert (numSamples > 0 && numSamples <= samplesUntilFrame());
    const auto n = (size_t) numSamples;
    const size_t untilWrap = std::min (n, size - fifoPos);
    meanOfTwoFinite (a, b, fifo + fifoPos, untilWrap);
    meanOfTwoFinite (a + untilWrap, b + untilWrap, fifo, n - untilWrap);
    return advance (n);
}

template <int Order, int Hop, bool Publishes>
bool SpectrumAnalyser<Order, Hop, Publishes>::advance (size_t n) noexcept
{
    fifoPos = (fifoPos + n) & (size - 1);

    hopCounter += (int) n;
    if (hopCounter < Hop)
        return false;

    hopCounter = 0;
    if (transforming)
        analyseFrame();
    return true;
}

template <int Order, int Hop, bool Publishes>
void SpectrumAnalyser<Order, Hop, Publishes>::analyseFrame() noexcept
{
    // Unroll the ring oldest first, windowed on the way.
    const auto oldest = (int) fifoPos, untilWrap = (int) (size - fifoPos);
    VectorOps::multiply (frame, fifo + oldest, window, untilWrap);
    VectorOps::multiply (frame + untilWrap, fifo, window + untilWrap, oldest);

    forward.execute (frame, spectrum);

    // Asked for here, the published lines arrive while the magnitudes are worked out.
    if constexpr (Publishes)
        VectorOps::prefetchForWriting (magnitudes);

    magnitudesOf (spectrum, latest, bins);

    if constexpr (Publishes)
        for (size_t k = 0; k < bins; ++k)
            magnitudes[k].store (latest[k], std::memory_order_relaxed);
}

template class SpectrumAnalyser<fftOrder, hopSize, false>;
template class SpectrumAnalyser<displayFftOrder, displayHopSize, true>;
}
