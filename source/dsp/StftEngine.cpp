#include "dsp/StftEngine.h"
#include "dsp/VectorOps.h"

namespace QSP
{
namespace
{
    /** The analysis and synthesis windows of one frame size, each value twice (for the two interleaved
        channels), the same for every instance: built once, then only read. Sharing them keeps the frame
        loops' data in the first-level cache. They sit in the slots the engine's arrays leave to them (see
        StftEngine). */
    struct Windows
    {
        const float* analysis;
        const float* synthesis;
    };

    template <int Order>
    Windows windowTables()
    {
        static constexpr int size = 1 << Order;
        static const auto tables = []
        {
            auto t = std::make_unique<StaggeredArrays<(size_t) (2 * size), 5>>();
            float* window = (*t)[StftEngine::windowSlot];
            float* synthesis = (*t)[StftEngine::synthesisWindowSlot];

            // sqrt of a periodic Hann, in single precision: the squared windows of four overlapping frames
            // sum to 2. The synthesis window carries the overlap gain (1/2) and the 1/N of the
            // unnormalised inverse transform; both are powers of two and scale exactly, so this gives the
            // same samples as scaling each output.
            constexpr float reciprocalSize = 1.0f / (float) size;
            for (int n = 0; n < size; ++n)
            {
                const float w = std::sin ((float) n * 3.1415927f * reciprocalSize);
                window[2 * n] = window[2 * n + 1] = w;
                synthesis[2 * n] = synthesis[2 * n + 1] = w * (0.5f / (float) size);
            }
            return t;
        }();

        return { (*tables)[StftEngine::windowSlot], (*tables)[StftEngine::synthesisWindowSlot] };
    }

    /** The windows of each frame order, fftOrder up to maxFftOrder. */
    Windows windowsOfOrder (int order)
    {
        static const std::array<Windows, maxFftOrder - fftOrder + 1> blocks {
            windowTables<fftOrder>(), windowTables<fftOrder + 1>(), windowTables<fftOrder + 2>(), windowTables<fftOrder + 3>()
        };
        static_assert (maxFftOrder == fftOrder + 3);
        return blocks[(size_t) (order - fftOrder)];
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
{
    prepare (FrameSize {}); // builds every size's windows, off the audio thread
}

void StftEngine::prepare (FrameSize frameSize) noexcept
{
    size = frameSize.size();
    hop = frameSize.hop();
    bins = frameSize.bins();
    forwardPlan = &forward.forOrder (frameSize.order);
    inversePlan = &inverse.forOrder (frameSize.order);

    const auto windows = windowsOfOrder (frameSize.order);
    window = windows.analysis;
    synthesisWindow = windows.synthesis;
    reset();
}

void StftEngine::reset() noexcept
{
    const int pairedLength = 2 * size;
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
    const int inputUntilWrap = std::min (numSamples, size - inputPos);
    interleave (inputs[0], secondInput, inputRing + 2 * inputPos, inputUntilWrap);
    interleave (inputs[0] + inputUntilWrap, secondInput != nullptr ? secondInput + inputUntilWrap : nullptr,
                inputRing, numSamples - inputUntilWrap);
    inputPos = (inputPos + numSamples) & (size - 1);

    const int outputUntilWrap = std::min (numSamples, size - outputPos);
    deinterleaveAndClear (outputAccum + 2 * outputPos, outputs[0], secondOutput, outputUntilWrap);
    deinterleaveAndClear (outputAccum, outputs[0] + outputUntilWrap,
                          secondOutput != nullptr ? secondOutput + outputUntilWrap : nullptr, numSamples - outputUntilWrap);
    outputPos = (outputPos + numSamples) & (size - 1);

    hopCounter += numSamples;
    if (hopCounter >= hop)
    {
        hopCounter = 0;
        processFrame (gains);
    }
}

void StftEngine::makeGainPairs (const float* gains) noexcept
{
    // Bins 0 to N/2 as they are, bins N/2 + 1 to N - 1 as their mirrors N/2 - 1 down to 1.
    VectorOps::duplicateEach (gains, gainPairs, bins);
    for (int k = bins; k < size; ++k)
        gainPairs[2 * k] = gainPairs[2 * k + 1] = gains[size - k];
}

void StftEngine::processFrame (const float* gains) noexcept
{
    // Unroll the ring oldest first, so the last pair is the newest sample, windowed on the way.
    const int oldest = inputPos, untilWrap = size - inputPos;
    VectorOps::multiply (frame, inputRing + 2 * oldest, window, 2 * untilWrap);
    VectorOps::multiply (frame + 2 * untilWrap, inputRing, window + 2 * untilWrap, 2 * oldest);

    forwardPlan->execute (frame, spectrum);
    makeGainPairs (gains);
    VectorOps::multiplyInPlace (spectrum, gainPairs, 2 * size);
    inversePlan->execute (spectrum, frame);

    // Overlap-add from the cell after the one just read; the last term lands on the cell just cleared.
    const int outputUntilWrap = size - outputPos;
    VectorOps::addProduct (outputAccum + 2 * outputPos, frame, synthesisWindow, 2 * outputUntilWrap);
    VectorOps::addProduct (outputAccum, frame + 2 * outputUntilWrap, synthesisWindow + 2 * outputUntilWrap,
                           2 * outputPos);
}
}
