#include "engine/MainProcessor.h"
#include "engine/VectorOps.h"

namespace QSP
{
namespace
{
    /** The analysis and synthesis windows, the same for every channel of every instance: built once, then
        only read. Sharing them keeps the frame loops' data in the first-level cache. They sit in the
        slots the per-channel arrays leave to them (see MainProcessor). */
    const StaggeredArrays<fftSize, 5>& windowTables()
    {
        static const auto tables = []
        {
            auto t = std::make_unique<StaggeredArrays<fftSize, 5>>();
            float* window = (*t)[MainProcessor::windowSlot];

            // sqrt of a periodic Hann, in single precision: the squared windows of four overlapping frames sum to 2.
            for (int n = 0; n < fftSize; ++n)
                window[n] = std::sin ((float) n * 3.1415927f * 0.0009765625f);

            // The synthesis window carries the overlap gain (1/2) and the 1/1024 of the unnormalised inverse
            // transform; both are powers of two and scale exactly, so this gives the same samples as scaling
            // each output.
            juce::FloatVectorOperations::multiply ((*t)[MainProcessor::synthesisWindowSlot], window, 0.5f / (float) fftSize, fftSize);
            return t;
        }();

        return *tables;
    }
}

MainProcessor::MainProcessor()
    : window (windowTables()[windowSlot]), synthesisWindow (windowTables()[synthesisWindowSlot])
{
}

void MainProcessor::prepare() noexcept
{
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

void MainProcessor::process (const float* input, float* output, int numSamples, const float* gainPairs) noexcept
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
        processFrame (gainPairs);
    }
}

void MainProcessor::readAndClear (float* cells, float* output, int n) noexcept
{
    std::copy_n (cells, n, output);
    std::fill_n (cells, n, 0.0f);
}

void MainProcessor::processFrame (const float* gainPairs) noexcept
{
    // Unroll the ring oldest first, so frame[1023] is the newest sample, windowed on the way.
    const int oldest = inputPos, untilWrap = fftSize - inputPos;
    VectorOps::multiply (frame, inputFifo + oldest, window, untilWrap);
    VectorOps::multiply (frame + untilWrap, inputFifo, window + untilWrap, oldest);

    forward.execute (frame, spectrum);
    VectorOps::multiplyInPlace (spectrum, gainPairs, 2 * numBins);
    inverse.execute (spectrum, frame);

    // Overlap-add from the cell after the one just read; the last term lands on the cell just cleared.
    const int outputUntilWrap = fftSize - outputPos;
    VectorOps::addProduct (outputAccum + outputPos, frame, synthesisWindow, outputUntilWrap);
    VectorOps::addProduct (outputAccum, frame + outputUntilWrap, synthesisWindow + outputUntilWrap,
                           outputPos);
}
}
