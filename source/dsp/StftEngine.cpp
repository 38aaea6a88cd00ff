#include "dsp/StftEngine.h"
#include "dsp/VectorOps.h"

namespace QSP
{
namespace
{
    /** The analysis and synthesis windows, each value twice (for the two interleaved channels), the same for
        every instance: built once, then only read. Sharing them keeps the frame loops' data in the
        first-level cache. They sit in the slots the engine's arrays leave to them (see StftEngine). */
    const StaggeredArrays<StftEngine::pairedLength, 5>& windowTables()
    {
        static const auto tables = []
        {
            auto t = std::make_unique<StaggeredArrays<StftEngine::pairedLength, 5>>();
            float* window = (*t)[StftEngine::windowSlot];
            float* synthesis = (*t)[StftEngine::synthesisWindowSlot];

            // sqrt of a periodic Hann, in single precision: the squared windows of four overlapping frames
            // sum to 2. The synthesis window carries the overlap gain (1/2) and the 1/1024 of the
            // unnormalised inverse transform; both are powers of two and scale exactly, so this gives the
            // same samples as scaling each output.
            for (int n = 0; n < fftSize; ++n)
            {
                const float w = std::sin ((float) n * 3.1415927f * 0.0009765625f);
                window[2 * n] = window[2 * n + 1] = w;
                synthesis[2 * n] = synthesis[2 * n + 1] = w * (0.5f / (float) fftSize);
            }
            return t;
        }();

        return *tables;
    }

    /** Channel samples into a ring of pairs; a missing second channel is silence. */
    void interleave (const float* first, const float* second, float* pairs, int n) noexcept
    {
        if (second == nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                pairs[2 * i] = first[i];
                pairs[2 * i + 1] = 0.0f;
            }
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            pairs[2 * i] = first[i];
            pairs[2 * i + 1] = second[i];
        }
    }

    /** Pairs out to the channels, each cell cleared for the overlap-add of a later frame. */
    void deinterleaveAndClear (float* pairs, float* first, float* second, int n) noexcept
    {
        if (second == nullptr)
        {
            for (int i = 0; i < n; ++i)
                first[i] = pairs[2 * i];
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                first[i] = pairs[2 * i];
                second[i] = pairs[2 * i + 1];
            }
        }
        std::fill_n (pairs, 2 * n, 0.0f);
    }
}

StftEngine::StftEngine()
    : window (windowTables()[windowSlot]), synthesisWindow (windowTables()[synthesisWindowSlot])
{
}

void StftEngine::prepare() noexcept
{
    reset();
}

void StftEngine::reset() noexcept
{
    std::fill_n (inputRing, pairedLength, 0.0f);
    std::fill_n (frame, pairedLength, 0.0f);
    std::fill_n (spectrum, pairedLength, 0.0f);
    std::fill_n (outputAccum, pairedLength, 0.0f);
    inputPos = 0;
    hopCounter = 0;
    outputPos = 0;
}

void StftEngine::process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples,
                             const float* gains) noexcept
{
    jassert (numSamples > 0 && numSamples <= samplesUntilFrame() && (numChannels == 1 || numChannels == 2));
    const float* secondInput = numChannels > 1 ? inputs[1] : nullptr;
    float* secondOutput = numChannels > 1 ? outputs[1] : nullptr;

    // The input goes into the ring first, so that the output may overwrite it.
    const int inputUntilWrap = std::min (numSamples, fftSize - inputPos);
    interleave (inputs[0], secondInput, inputRing + 2 * inputPos, inputUntilWrap);
    interleave (inputs[0] + inputUntilWrap, secondInput != nullptr ? secondInput + inputUntilWrap : nullptr,
                inputRing, numSamples - inputUntilWrap);
    inputPos = (inputPos + numSamples) & (fftSize - 1);

    const int outputUntilWrap = std::min (numSamples, fftSize - outputPos);
    deinterleaveAndClear (outputAccum + 2 * outputPos, outputs[0], secondOutput, outputUntilWrap);
    deinterleaveAndClear (outputAccum, outputs[0] + outputUntilWrap,
                          secondOutput != nullptr ? secondOutput + outputUntilWrap : nullptr, numSamples - outputUntilWrap);
    outputPos = (outputPos + numSamples) & (fftSize - 1);

    hopCounter += numSamples;
    if (hopCounter >= hopSize)
    {
        hopCounter = 0;
        processFrame (gains);
    }
}

void StftEngine::makeGainPairs (const float* gains) noexcept
{
    // Bins 0 to 512 as they are, bins 513 to 1023 as their mirrors 511 down to 1.
    VectorOps::duplicateEach (gains, gainPairs, numBins);
    for (int k = numBins; k < fftSize; ++k)
        gainPairs[2 * k] = gainPairs[2 * k + 1] = gains[fftSize - k];
}

void StftEngine::processFrame (const float* gains) noexcept
{
    // Unroll the ring oldest first, so the last pair is the newest sample, windowed on the way.
    const int oldest = inputPos, untilWrap = fftSize - inputPos;
    VectorOps::multiply (frame, inputRing + 2 * oldest, window, 2 * untilWrap);
    VectorOps::multiply (frame + 2 * untilWrap, inputRing, window + 2 * untilWrap, 2 * oldest);

    forward.execute (frame, spectrum);
    makeGainPairs (gains);
    VectorOps::multiplyInPlace (spectrum, gainPairs, pairedLength);
    inverse.execute (spectrum, frame);

    // Overlap-add from the cell after the one just read; the last term lands on the cell just cleared.
    const int outputUntilWrap = fftSize - outputPos;
    VectorOps::addProduct (outputAccum + 2 * outputPos, frame, synthesisWindow, 2 * outputUntilWrap);
    VectorOps::addProduct (outputAccum, frame + 2 * outputUntilWrap, synthesisWindow + 2 * outputUntilWrap,
                           2 * outputPos);
}
}
