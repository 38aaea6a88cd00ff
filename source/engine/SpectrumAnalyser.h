#pragma once

#include "Quellspan.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace QSP
{
/** A magnitude spectrum of the last 2^Order samples, refreshed every Hop samples, through a symmetric
    Hann window normalised to mean 1: a full-scale bin-centred sine reads 2^(Order-1).
    The magnitudes are relaxed atomics so the editor can read them while the audio thread writes. */
template <int Order, int Hop>
class SpectrumAnalyser
{
public:
    static constexpr size_t size = size_t { 1 } << Order;
    static constexpr size_t bins = size / 2 + 1;

    SpectrumAnalyser();

    void prepare() noexcept { reset(); }
    void reset() noexcept;

    /** Returns true when this sample completed a frame. */
    bool pushSample (float x) noexcept
    {
        fifo[fifoPos] = x;
        fifoPos = (fifoPos + 1) & (size - 1);

        if (hopCounter++ < Hop - 1)
            return false;

        hopCounter = 0;
        analyseFrame();
        return true;
    }

    float magnitude (int bin) const noexcept { return magnitudes[(size_t) bin].load (std::memory_order_relaxed); }

    std::array<std::atomic<float>, bins> magnitudes {};

private:
    void analyseFrame() noexcept;

    juce::dsp::FFT fft { Order };
    juce::dsp::WindowingFunction<float> hannWindow { size, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, size> fifo {};
    size_t fifoPos = 0;
    int hopCounter = 0;
    std::array<float, 2 * size> frame {};
};

using SidechainAnalyser = SpectrumAnalyser<fftOrder, hopSize>;
using DisplayAnalyser = SpectrumAnalyser<displayFftOrder, displayHopSize>;

extern template class SpectrumAnalyser<fftOrder, hopSize>;
extern template class SpectrumAnalyser<displayFftOrder, displayHopSize>;
}
