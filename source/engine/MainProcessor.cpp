#include "engine/MainProcessor.h"
#include "engine/VectorOps.h"

namespace QSP
{
MainProcessor::MainProcessor() = default;

void MainProcessor::prepare() noexcept
{
    // sqrt of a periodic Hann, in single precision: the squared windows of four overlapping frames sum to 2.
    for (int n = 0; n < fftSize; ++n)
        window[n] = std::sin ((float) n * 3.1415927f * 0.0009765625f);

    // The synthesis window carries the overlap gain and the 1/1024 of the unnormalised inverse transform;
    // both are powers of two and scale exactly, so this gives the same samples as scaling each output.
    overlapGain = 0.5f;
    juce::FloatVectorOperations::multiply (synthesisWindow, window, overlapGain / (float) fftSize, fftSize);
    reset();
}

void MainProcessor::reset() noexcept
{
    std::fill_n (inputFifo, fftSize, 0.0f);
    std::fill_n (frame, fftSize, 0.0f);
    std::fill_n (spectrum, fftSize + 2, 0.0f);
    std::fill_n (outputAccum, fftSize, 0.0f);
    inputPos = 0;
    hopCounter = 0;
    outputPos = 0;
}

void MainProcessor::process (const float* input, float* output, int numSamples, const float* gains) noexcept
{
    jassert (numSamples > 0 && numSamples <= samplesUntilFrame());

    // The input goes into the ring first, so that the output may overwrite it.
    const int inputUntilWrap = std::min (numSamples, fftSize - inputPos);
    std::copy_n (input, inputUntilWrap, inputFifo + inputPos);
    std::copy_n (input + inputUntilWrap, numSamples - inputUntilWrap, inputFifo);
    inputPos = (inputPos + numSamples) & (fftSize - 1);

    // Each output cell is read once and cleared for the overlap-add of a later frame.
    const int outputUntilWrap = std::min (numSamples, fftSize - outputPos);
    readAndClear (outputAccum + outputPos, output, outputUntilWrap);
    readAndClear (outputAccum, output + outputUntilWrap, numSamples - outputUntilWrap);
    outputPos = (outputPos + numSamples) & (fftSize - 1);

    hopCounter += numSamples;
    if (hopCounter >= hopSize)
    {
        hopCounter = 0;
        processFrame (gains);
    }
}

void MainProcessor::readAndClear (float* cells, float* output, int n) noexcept
{
    std::copy_n (cells, n, output);
    std::fill_n (cells, n, 0.0f);
}

void MainProcessor::processFrame (const float* gains) noexcept
{
    // Unroll the ring oldest first, so frame[1023] is the newest sample, windowed on the way.
    const int oldest = inputPos, untilWrap = fftSize - inputPos;
    VectorOps::multiply (frame, inputFifo + oldest, window, untilWrap);
    VectorOps::multiply (frame + untilWrap, inputFifo, window + untilWrap, oldest);

    forward.execute (frame, spectrum);
    VectorOps::duplicateEach (gains, gainPairs, numBins);
    VectorOps::multiplyInPlace (spectrum, gainPairs, 2 * numBins);
    inverse.execute (spectrum, frame);

    // Overlap-add from the cell after the one just read; the last term lands on the cell just cleared.
    const int outputUntilWrap = fftSize - outputPos;
    VectorOps::addProduct (outputAccum + outputPos, frame, synthesisWindow, outputUntilWrap);
    VectorOps::addProduct (outputAccum, frame + outputUntilWrap, synthesisWindow + outputUntilWrap,
                           outputPos);
}
}
