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

    /** |re + i im| of each bin of a transform packed as re, im pairs, times `scale` (a power of two, so
        exact). Unlike std::abs of a complex number this needs no library call per bin; it only loses range
        below 1e-19, far under the -100 dB floor. */
    QSP_VECTOR_CLONES void magnitudesOf (const float* __restrict spectrum, float* __restrict out, size_t bins,
                                         float scale) noexcept
    {
        for (size_t k = 0; k < bins; ++k)
        {
            const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
            out[k] = std::sqrt (re * re + im * im) * scale;
        }
    }

    /** JUCE's normalised Hann of 2^Order points, kept as a table so the ring can be windowed while it is
        unrolled. The same for every analyser of this size: built once, then only read, in the slot the
        analysers' own arrays leave to it. */
    template <int Order, size_t Slot>
    const float* hannTable()
    {
        static constexpr size_t size = size_t { 1 } << Order;
        static const auto tables = []
        {
            auto t = std::make_unique<StaggeredArrays<size, Slot + 1>>();
            float* table = (*t)[Slot];
            juce::dsp::WindowingFunction<float> hann (size, juce::dsp::WindowingFunction<float>::hann, true);
            std::fill_n (table, size, 1.0f);
            hann.multiplyWithWindowingTable (table, size);
            return t;
        }();

        return (*tables)[Slot];
    }
}

template <int BaseOrder, bool Publishes>
const float* SpectrumAnalyser<BaseOrder, Publishes>::sharedWindow (int order)
{
    static const std::array<const float*, 4> tables { hannTable<BaseOrder, windowSlot>(), hannTable<BaseOrder + 1, windowSlot>(),
                                                      hannTable<BaseOrder + 2, windowSlot>(), hannTable<maxOrder, windowSlot>() };
    return tables[(size_t) juce::jlimit (0, 3, order - BaseOrder)];
}

template <int BaseOrder, bool Publishes>
SpectrumAnalyser<BaseOrder, Publishes>::SpectrumAnalyser()
{
    prepare (BaseOrder); // builds every size's window, off the audio thread
}

template <int BaseOrder, bool Publishes>
void SpectrumAnalyser<BaseOrder, Publishes>::prepare (int order) noexcept
{
    jassert (order >= BaseOrder && order <= maxOrder);
    order = juce::jlimit (BaseOrder, maxOrder, order);
    size = size_t { 1 } << order;
    bins = size / 2 + 1;
    hop = (int) size / 4;
    toBaseUnits = 1.0f / (float) (1 << (order - BaseOrder));
    plan = &forward.forOrder (order);
    window = sharedWindow (order);

    // Bins a longer frame published before would otherwise stay on show.
    for (size_t k = bins; k < maxBins; ++k)
        magnitudes[k].store (0.0f, std::memory_order_relaxed);
    reset();
}

template <int BaseOrder, bool Publishes>
void SpectrumAnalyser<BaseOrder, Publishes>::reset() noexcept
{
    std::fill_n (fifo, size, 0.0f);
    std::fill_n (frame, size, 0.0f);
    std::fill_n (spectrum, 2 * bins, 0.0f);
    std::fill_n (latest, bins, 0.0f);
    fifoPos = 0;
    hopCounter = 0;
    clearMagnitudes();
}

template <int BaseOrder, bool Publishes>
void SpectrumAnalyser<BaseOrder, Publishes>::clearMagnitudes() noexcept
{
    for (size_t k = 0; k < bins; ++k)
        magnitudes[k].store (0.0f, std::memory_order_relaxed);
}

template <int BaseOrder, bool Publishes>
void SpectrumAnalyser<BaseOrder, Publishes>::setTransforming (bool shouldTransform) noexcept
{
    // A spectrum left over from before would otherwise greet the next reader.
    if (transforming && ! shouldTransform)
        clearMagnitudes();

    transforming = shouldTransform;
}

template <int BaseOrder, bool Publishes>
bool SpectrumAnalyser<BaseOrder, Publishes>::push (const float* x, int numSamples) noexcept
{
    jassert (numSamples > 0 && numSamples <= samplesUntilFrame());
    const auto n = (size_t) numSamples;
    const size_t untilWrap = std::min (n, size - fifoPos);
    copyFinite (x, fifo + fifoPos, untilWrap);
    copyFinite (x + untilWrap, fifo, n - untilWrap);
    return advance (n);
}

template <int BaseOrder, bool Publishes>
bool SpectrumAnalyser<BaseOrder, Publishes>::pushMean (const float* a, const float* b, int numSamples) noexcept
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

template <int BaseOrder, bool Publishes>
bool SpectrumAnalyser<BaseOrder, Publishes>::advance (size_t n) noexcept
{
    fifoPos = (fifoPos + n) & (size - 1);

    hopCounter += (int) n;
    if (hopCounter < hop)
        return false;

    hopCounter = 0;
    if (transforming)
        analyseFrame();
    return true;
}

template <int BaseOrder, bool Publishes>
void SpectrumAnalyser<BaseOrder, Publishes>::analyseFrame() noexcept
{
    // Unroll the ring oldest first, windowed on the way.
    const auto oldest = (int) fifoPos, untilWrap = (int) (size - fifoPos);
    VectorOps::multiply (frame, fifo + oldest, window, untilWrap);
    VectorOps::multiply (frame + untilWrap, fifo, window + untilWrap, oldest);

    plan->execute (frame, spectrum);

    // Asked for here, the published lines arrive while the magnitudes are worked out.
    if constexpr (Publishes)
        VectorOps::prefetchForWriting (magnitudes, bins);

    magnitudesOf (spectrum, latest, bins, toBaseUnits);

    if constexpr (Publishes)
        for (size_t k = 0; k < bins; ++k)
            magnitudes[k].store (latest[k], std::memory_order_relaxed);
}

template class SpectrumAnalyser<fftOrder, false>;
template class SpectrumAnalyser<displayFftOrder, true>;
}
