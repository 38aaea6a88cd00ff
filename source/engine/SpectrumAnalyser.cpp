/*
 * Unrolls the ring buffer that pushSample fills into a windowed magnitude spectrum once per hop,
 * and instantiates the two sizes in use: the sidechain detector's and the display's.
 */
#include "engine/SpectrumAnalyser.h"

namespace QSP
{
template <int Order, int Hop>
SpectrumAnalyser<Order, Hop>::SpectrumAnalyser()
{
    reset();
}

template <int Order, int Hop>
void SpectrumAnalyser<Order, Hop>::reset() noexcept
{
    fifo.fill (0.0f);
    frame.fill (0.0f);
    fifoPos = 0;
    hopCounter = 0;

    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

template <int Order, int Hop>
void SpectrumAnalyser<Order, Hop>::analyseFrame() noexcept
{
    // fifoPos is the slot written next, which is the oldest sample, so two copies lay the ring out
    // in time order. With size 8 and fifoPos 3, fifo[3..7] go to frame[0..4] and fifo[0..2] go to
    // frame[5..7].
    const auto oldest = (std::ptrdiff_t) fifoPos;
    std::copy (fifo.begin() + oldest, fifo.end(), frame.begin());
    std::copy (fifo.begin(), fifo.begin() + oldest, frame.begin() + (std::ptrdiff_t) (size - fifoPos));
    // The frequency-only transform works in place over 2 * size floats, so the upper half is
    // cleared.
    std::fill (frame.begin() + (std::ptrdiff_t) size, frame.end(), 0.0f);

    hannWindow.multiplyWithWindowingTable (frame.data(), size);
    fft.performFrequencyOnlyForwardTransform (frame.data(), true);

    for (size_t k = 0; k < bins; ++k)
        magnitudes[k].store (frame[k], std::memory_order_relaxed);
}

template class SpectrumAnalyser<fftOrder, hopSize>;
template class SpectrumAnalyser<displayFftOrder, displayHopSize>;
}
