#pragma once

#include "dsp/SpectrumAnalyser.h"

#include <vector>

namespace QSP::Render
{
/** Long-term average spectra of the input and the output, measured with the editor's own display
    analysers on the mean of the channels. The input is delayed by the processor's latency so both
    analysers see the same stretch of music. The spectra have the display's bins of the processor's
    frame. */
/** The points of a transform with this many bins (the size / 2 + 1). */
inline double spectraFrameSize (size_t bins) noexcept { return 2.0 * (double) (bins - 1); }

class SpectrumAverage
{
public:
    explicit SpectrumAverage (FrameSize frame);

    /** One mean-of-channels sample each of what went into and came out of the processor, in the
        order they were processed. */
    void add (const float* inputMean, const float* outputMean, int numSamples);

    /** Average power per display bin, scaled so that a full-scale sine sums to 1 over its bins. */
    std::vector<double> inputPower() const { return average (inputSum); }
    std::vector<double> outputPower() const { return average (outputSum); }

    int framesAveraged() const noexcept { return frames; }

private:
    std::vector<double> average (const std::vector<double>& sum) const;
    void accumulate();

    QSP::DisplayAnalyser inputAnalyser, outputAnalyser;
    std::vector<float> inputDelay;
    size_t delayPos = 0;
    juce::int64 processed = 0;
    std::vector<double> inputSum, outputSum;
    int frames = 0;
};
}
