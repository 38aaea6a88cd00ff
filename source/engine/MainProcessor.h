#pragma once

#include "Quellspan.h"

#include <juce_dsp/juce_dsp.h>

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
        const float out = outputAccum[(size_t) outputPos];
        outputAccum[(size_t) outputPos] = 0.0f;
        outputPos = (outputPos + 1) & (fftSize - 1);

        inputFifo[(size_t) inputPos] = x;
        inputPos = (inputPos + 1) & (fftSize - 1);

        if (hopCounter++ >= hopSize - 1)
        {
            hopCounter = 0;
            processFrame (gains);
        }

        return out * overlapGain;
    }

private:
    void processFrame (const float* gains) noexcept;

    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> window {};
    float overlapGain = 0.5f;
    std::array<float, fftSize> inputFifo {};
    int inputPos = 0;
    int hopCounter = 0;
    std::array<float, 2 * fftSize> frame {};
    std::array<float, fftSize> outputAccum {};
    int outputPos = 0;
};
}
