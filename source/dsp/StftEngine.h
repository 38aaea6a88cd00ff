#pragma once

#include "dsp/SpectralSizes.h"
#include "dsp/FftPlan.h"
#include "dsp/StaggeredArrays.h"

namespace QSP
{
/** The STFT engine of the main channels, one or two: sqrt-Hann analysis and synthesis of N-point frames
    at a hop of N/4 (N from 1024 to 8192, chosen at prepare), each frame's spectrum scaled bin by bin by
    the N/2 + 1 gains of the frame step. With unity gains each channel's output is its input delayed by
    exactly N samples.

    Both channels go through one complex transform, the first as its real part, the second as its
    imaginary part. The gains are real, the same for both channels, and bin k's gain also scales its
    mirror bin N - k; so the scaled spectrum's real and imaginary parts transform back into the two
    channels' filtered frames, and one complex transform each way does the work of two real ones each
    way, in less than half their time. A single channel runs with a silent second. */
class StftEngine
{
public:
    StftEngine();

    /** Clears all state and takes the frame size from here on. */
    void prepare (FrameSize frameSize) noexcept;
    /** Clears the running state, keeping the window. */
    void reset() noexcept;

    /** A run of samples of `numChannels` channels (1 or 2) in, as many wet samples out, exactly as sample by
        sample. The run ends at the next frame at the latest (numSamples no more than samplesUntilFrame());
        `gains` (N/2 + 1) is read only when its last sample completes a frame. A channel's input and output may
        be the same array. */
    void process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples,
                  const float* gains) noexcept;

    /** Samples still to come until the next frame completes, 1 to the hop. */
    int samplesUntilFrame() const noexcept { return hop - hopCounter; }

    /** Where the shared windows sit, slot-wise, against the engine's own arrays. */
    static constexpr size_t synthesisWindowSlot = 2, windowSlot = 4;

    /** The arrays hold the two channels interleaved: sample or bin i of channel c at 2i + c. */
    static constexpr int maxPairedLength = 2 * maxFftSize;

private:
    void processFrame (const float* gains) noexcept;
    void makeGainPairs (const float* gains) noexcept;

    FftPlans forward { FftPlan::Direction::complexForward, fftOrder };
    FftPlans inverse { FftPlan::Direction::complexInverse, fftOrder };
    const FftPlan* forwardPlan = nullptr;
    const FftPlan* inversePlan = nullptr;
    int size = fftSize, hop = hopSize, bins = numBins;
    int inputPos = 0;
    int hopCounter = 0;
    int outputPos = 0;

    // The slots pair what the loops stream through together: the frame is written from the input ring
    // (an odd slot) and the window, the overlap-add ring (odd) from the frame and the synthesis window;
    // the transforms run straight between the frame and its spectrum, which the gain pairs scale. The
    // windows are shared by all engines, in their own block at their slots.
    StaggeredArrays<maxPairedLength, 7> arrays;
    float* const frame = arrays[0];
    float* const inputRing = arrays[1];
    float* const outputAccum = arrays[3];
    float* const spectrum = arrays[5];
    float* const gainPairs = arrays[6];
    const float* window = nullptr;
    const float* synthesisWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StftEngine)
};
}
