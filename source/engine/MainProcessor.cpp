#include "engine/MainProcessor.h"

namespace QSP
{
MainProcessor::MainProcessor() = default;

void MainProcessor::prepare() noexcept
{
    // sqrt of a periodic Hann, in single precision: the squared windows of four overlapping frames sum to 2.
    for (int n = 0; n < fftSize; ++n)
        window[(size_t) n] = std::sin ((float) n * 3.1415927f * 0.0009765625f);

    overlapGain = 0.5f;
    reset();
}

void MainProcessor::reset() noexcept
{
    inputFifo.fill (0.0f);
    frame.fill (0.0f);
    outputAccum.fill (0.0f);
    inputPos = 0;
    hopCounter = 0;
    outputPos = 0;
}

void MainProcessor::processFrame (const float* gains) noexcept
{
    // Unroll the ring oldest first, so frame[1023] is the newest sample.
    const auto split = (size_t) (fftSize - inputPos);
    std::copy (inputFifo.begin() + inputPos, inputFifo.end(), frame.begin());
    std::copy (inputFifo.begin(), inputFifo.begin() + inputPos, frame.begin() + (std::ptrdiff_t) split);
    std::fill (frame.begin() + fftSize, frame.end(), 0.0f);

    juce::FloatVectorOperations::multiply (frame.data(), window.data(), fftSize);
    fft.performRealOnlyForwardTransform (frame.data(), true);

    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        frame[2 * k] *= gains[k];
        frame[2 * k + 1] *= gains[k];
    }

    fft.performRealOnlyInverseTransform (frame.data());

    // Overlap-add from the cell after the one just read; the last term lands on the cell just cleared.
    const int untilWrap = fftSize - outputPos;
    juce::FloatVectorOperations::addWithMultiply (outputAccum.data() + outputPos, frame.data(), window.data(), untilWrap);
    juce::FloatVectorOperations::addWithMultiply (outputAccum.data(), frame.data() + untilWrap,
                                                  window.data() + untilWrap, outputPos);
}
}
