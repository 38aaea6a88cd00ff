#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace QSP::Render
{
/** Peak and RMS of everything it is shown, all channels pooled. NaN and infinite samples are counted
    apart and left out of both, so one bad sample does not hide the level of the rest. */
class LevelMeter
{
public:
    void add (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const double x = channels[c][i];
                if (! std::isfinite (x))
                {
                    ++nonFinite;
                    continue;
                }
                sumOfSquares += x * x;
                ++count;
                peakValue = std::max (peakValue, std::abs (x));
            }
        }
    }

    double peak() const noexcept { return peakValue; }
    double rms() const noexcept { return count > 0 ? std::sqrt (sumOfSquares / (double) count) : 0.0; }
    juce::int64 nonFiniteCount() const noexcept { return nonFinite; }

private:
    double sumOfSquares = 0.0;
    double peakValue = 0.0;
    juce::int64 count = 0, nonFinite = 0;
};
}
