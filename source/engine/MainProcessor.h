#pragma once

#include "Quellspan.h"
#include "engine/FftPlan.h"

namespace QSP
{
/** The STFT engine of one main channel: sqrt-Hann analysis and synthesis at a hop of 256, each frame's
    spectrum scaled bin by bin by the gains of the frame step. With unity gains the output is the input
    delayed by exactly 1024 samples. */
class MainProcessor
{
public:
    MainProcessor();

    /** Builds the window and clears all state. */
    void prepare() noexcept;
    /** Clears the running state, keeping the window. */
    void reset() noexcept;

    /** One sample in, one wet sample out; `gains` (513 entries) is read only when a frame completes. */
    float processSample (float x, const float* gains) noexcept
    {
        float out;
        process (&x, &out, 1, gains);
        return out;
    }

    /** A run of samples in, as many wet samples out, exactly as processSample one by one. The run ends
        at the next frame at the latest (numSamples no more than samplesUntilFrame()); `gains` is read
        only when its last sample completes a frame. `input` and `output` may be the same array. */
    void process (const float* input, float* output, int numSamples, const float* gains) noexcept;

    /** Samples still to come until the next frame completes, 1 to 256. */
    int samplesUntilFrame() const noexcept { return hopSize - hopCounter; }

private:
    void processFrame (const float* gains) noexcept;
    static void readAndClear (float* cells, float* output, int n) noexcept;

    FftPlan forward { fftOrder, FftPlan::Direction::realToComplex };
    FftPlan inverse { fftOrder, FftPlan::Direction::complexToReal };
    std::array<float, fftSize> window {};
    float overlapGain = 0.5f;
    std::array<float, fftSize> synthesisWindow {};
    std::array<float, fftSize> inputFifo {};
    int inputPos = 0;
    int hopCounter = 0;
    // The transforms run straight between these two: the windowed frame and its spectrum (re, im pairs).
    alignas (FftPlan::alignment) std::array<float, fftSize> frame {};
    // Keeps the spectrum a quarter of 4 KiB off the frame's address modulo 4 KiB, where the processor
    // would take loads from one for stores to the other and hold them up (4K aliasing).
    std::array<float, 256> aliasGap {};
    alignas (FftPlan::alignment) std::array<float, fftSize + 2> spectrum {};
    std::array<float, fftSize> outputAccum {};
    int outputPos = 0;
    std::array<float, 2 * numBins> gainPairs {};
};
}
