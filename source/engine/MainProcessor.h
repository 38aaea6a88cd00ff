#pragma once

#include "Quellspan.h"
#include "engine/FftPlan.h"
#include "engine/StaggeredArrays.h"

namespace QSP
{
/** The STFT engine of one main channel: sqrt-Hann analysis and synthesis at a hop of 256, each frame's
    spectrum scaled bin by bin by the gains of the frame step, given as gain pairs: bin k's gain at 2k and
    2k + 1, the factors of its re and im (VectorOps::duplicateEach makes them, once for all channels).
    With unity gains the output is the input delayed by exactly 1024 samples. */
class MainProcessor
{
public:
    MainProcessor();

    /** Clears all state. */
    void prepare() noexcept;
    /** Clears the running state, keeping the window. */
    void reset() noexcept;

    /** One sample in, one wet sample out; `gainPairs` (2 x 513 entries) is read only when a frame completes. */
    float processSample (float x, const float* gainPairs) noexcept
    {
        float out;
        process (&x, &out, 1, gainPairs);
        return out;
    }

    /** A run of samples in, as many wet samples out, exactly as processSample one by one. The run ends
        at the next frame at the latest (numSamples no more than samplesUntilFrame()); `gainPairs` is read
        only when its last sample completes a frame. `input` and `output` may be the same array. */
    void process (const float* input, float* output, int numSamples, const float* gainPairs) noexcept;

    /** Samples still to come until the next frame completes, 1 to 256. */
    int samplesUntilFrame() const noexcept { return hopSize - hopCounter; }

    /** Where the shared windows sit, slot-wise, against the channel's own arrays. */
    static constexpr size_t synthesisWindowSlot = 2, windowSlot = 4;

private:
    void processFrame (const float* gainPairs) noexcept;
    static void readAndClear (float* cells, float* output, int n) noexcept;

    FftPlan forward { fftOrder, FftPlan::Direction::realToComplex };
    FftPlan inverse { fftOrder, FftPlan::Direction::complexToReal };
    int inputPos = 0;
    int hopCounter = 0;
    int outputPos = 0;

    // The slots pair what the loops stream through together: the frame is written from the input ring
    // (an odd slot) and the window, the overlap-add ring (odd) from the frame and the synthesis window;
    // the transforms run straight between the frame and its spectrum (re, im pairs), which the gain
    // pairs scale. The windows are shared by all channels, in their own block at their slots.
    StaggeredArrays<fftSize + 2, 6> arrays;
    float* const frame = arrays[0];
    float* const inputFifo = arrays[1];
    float* const outputAccum = arrays[3];
    float* const spectrum = arrays[5];
    const float* const window;
    const float* const synthesisWindow;

    JUCE_DECLARE_NON_COPYABLE (MainProcessor)
};
}
