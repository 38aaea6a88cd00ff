/*
 * Keeps a per-bin weight table for the active range: update clamps the edges to Nyquist and an
 * octave's span, and rebuilds through build only when an edge has moved. build fills each bin's
 * weight, then findWholeBins records the run of bins at full weight. prepare sets the frame's size
 * and bin count and forces the next update to rebuild.
 */
#include "dsp/RangeWeights.h"

namespace QSP
{
namespace
{
    // Each edge crossfades from its frequency divided by this to its frequency times this; for lo
    // = 1000 Hz that is about 891 to 1122 Hz.
    constexpr float sixthOfAnOctave = 1.122462f;

    /** 0 at `zeroAt`, 1 at `oneAt`, a raised cosine in log frequency between them. */
    float raisedCosine (float f, float zeroAt, float oneAt) noexcept
    {
        // At f = oneAt the cosine is cos 0, giving 1; at f = zeroAt it is cos pi, giving 0.
        return 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi
                                        * (std::log (f) - std::log (oneAt)) / (std::log (zeroAt) - std::log (oneAt))));
    }
}

void RangeWeights::prepare (FrameSize frameSize) noexcept
{
    size = frameSize.size();
    bins = frameSize.bins();
    // Zeroes bins past this frame so that weights from a longer earlier frame do not linger.
    std::fill (weights.begin() + bins, weights.end(), 0.0f);
    invalidate();
}

void RangeWeights::build (float lo, float hi, double sampleRate) noexcept
{
    if (sampleRate <= 0.0)
    {
        std::fill_n (weights.begin(), bins, 1.0f);
        findWholeBins();
        return;
    }

    const float nyquist = 0.5f * (float) sampleRate;
    lo = std::max (1.0f, std::min (nyquist, lo));
    hi = std::max (1.0f, std::min (nyquist, hi));

    // An empty or inverted range is widened to one octave above lo.
    if (hi <= lo)
        hi = std::min (2.0f * lo, nyquist);

    const float lowA = lo / sixthOfAnOctave, lowB = lo * sixthOfAnOctave;
    const float highA = hi / sixthOfAnOctave, highB = hi * sixthOfAnOctave;
    const float binHz = (float) sampleRate / (float) size;

    weights[0] = 0.0f;

    for (int k = 1; k < bins; ++k)
    {
        const float f = (float) k * binHz;
        const float low = f <= lowA ? 0.0f : (f >= lowB ? 1.0f : raisedCosine (f, lowA, lowB));
        // The zero point is passed first, so the weight falls from 1 at highA to 0 at highB.
        const float high = f <= highA ? 1.0f : (f >= highB ? 0.0f : raisedCosine (f, highB, highA));
        weights[(size_t) k] = low * high;
    }

    findWholeBins();
}

void RangeWeights::findWholeBins() noexcept
{
    // The weight rises to 1 once and falls from it once, so the bins of weight 1 are one run.
    const auto isWhole = [] (float w) { return w >= 1.0f; };
    const auto last = weights.begin() + bins;
    const auto first = std::find_if (weights.begin(), last, isWhole);
    const auto end = std::find_if_not (first, last, isWhole);
    // When no bin reaches 1, both bounds are 0, an empty run.
    firstWhole = first == last ? 0 : (int) (first - weights.begin());
    endWhole = first == last ? 0 : (int) (end - weights.begin());
    jassert (std::none_of (end, last, isWhole));
}

void RangeWeights::update (float low, float high, double sampleRate) noexcept
{
    const float nyquist = 0.5f * (float) sampleRate;
    const float lowEdge = std::min (nyquist, low);
    const float highEdge = std::min (nyquist, std::max (2.0f * low, high));

    // Rebuilding only on moves above half a hertz means small ramp steps reuse the table.
    if (std::abs (lowEdge - cachedLowHz) > 0.5f || std::abs (highEdge - cachedHighHz) > 0.5f)
    {
        build (lowEdge, highEdge, sampleRate);
        cachedLowHz = lowEdge;
        cachedHighHz = highEdge;
    }
}
}
