#include "MainProcessor.h"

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

float MainProcessor::processSample (float x, const float* gains) noexcept
{
    const float out = outputAccum[(size_t) outputPos];
    outputAccum[(size_t) outputPos] = 0.0f;
    outputPos = (outputPos + 1) % fftSize;

    inputFifo[(size_t) inputPos] = x;
    inputPos = (inputPos + 1) % fftSize;

    if (hopCounter++ >= hopSize - 1)
    {
        hopCounter = 0;
        processFrame (gains);
    }

    return out * overlapGain;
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
    for (int n = 0; n < fftSize; ++n)
        outputAccum[(size_t) ((outputPos + n) % fftSize)] += frame[(size_t) n] * window[(size_t) n];
}
}
