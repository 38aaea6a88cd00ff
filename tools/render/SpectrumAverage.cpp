#include "SpectrumAverage.h"

namespace QSP::Render
{
namespace
{
    // The analysers read 2048 for a full-scale bin-centred sine at every size; the Hann window spreads
    // a sine's power over 1.5 bins (its noise bandwidth).
    constexpr double fullScale = QSP::displayFftSize / 2;
    constexpr double hannNoiseBandwidth = 1.5;
    constexpr double powerScale = 1.0 / (fullScale * fullScale * hannNoiseBandwidth);
}

SpectrumAverage::SpectrumAverage (FrameSize frame)
    : inputDelay ((size_t) frame.latency(), 0.0f),
      inputSum ((size_t) frame.displayBins(), 0.0),
      outputSum ((size_t) frame.displayBins(), 0.0)
{
    inputAnalyser.prepare (frame.displayOrder());
    outputAnalyser.prepare (frame.displayOrder());
}

void SpectrumAverage::add (const float* inputMean, const float* outputMean, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float delayedInput = inputDelay[delayPos];
        inputDelay[delayPos] = inputMean[i];
        delayPos = (delayPos + 1) % inputDelay.size();

        // Until the delay line has filled, the output is the processor's latency, not the music.
        if (processed++ < (juce::int64) inputDelay.size())
            continue;

        const bool inputFrame = inputAnalyser.pushSample (delayedInput);
        const bool outputFrame = outputAnalyser.pushSample (outputMean[i]);
        jassert (inputFrame == outputFrame);

        if (inputFrame && outputFrame)
            accumulate();
    }
}

void SpectrumAverage::accumulate()
{
    for (size_t k = 0; k < inputSum.size(); ++k)
    {
        const double in = inputAnalyser.magnitude ((int) k);
        const double out = outputAnalyser.magnitude ((int) k);
        inputSum[k] += in * in;
        outputSum[k] += out * out;
    }

    ++frames;
}

std::vector<double> SpectrumAverage::average (const std::vector<double>& sum) const
{
    std::vector<double> result (sum.size(), 0.0);

    if (frames > 0)
        for (size_t k = 0; k < sum.size(); ++k)
            result[k] = sum[k] * powerScale / frames;

    return result;
}
}
