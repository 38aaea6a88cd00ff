#include "dsp/StftEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
/** One sample of a single channel in, one wet sample out; `gains` is read only when a frame completes. */
float processSample (QSP::StftEngine& engine, float x, const float* gains)
{
    float out;
    const float* inputs[] = { &x };
    float* outputs[] = { &out };
    engine.process (inputs, outputs, 1, 1, gains);
    return out;
}

/** Gains that differ from bin to bin, none of them 1. */
std::array<float, QSP::maxNumBins> uneven()
{
    std::array<float, QSP::maxNumBins> gains;
    for (size_t k = 0; k < gains.size(); ++k)
        gains[k] = (float) (k % 7) / 7.0f;
    return gains;
}

/** Every frame size a sample rate can pick, 1024 to 8192 points. */
std::vector<QSP::FrameSize> everyFrameSize()
{
    std::vector<QSP::FrameSize> sizes;
    for (int order = QSP::fftOrder; order <= QSP::maxFftOrder; ++order)
        sizes.push_back ({ order });
    return sizes;
}

// The bare engine has no notion of blocks or sample rates; the processor-level identity test sweeps both.
TEST (StftEngine, UnityGainsReproduceTheInputDelayedByOneFrameAtEverySize)
{
    std::array<float, QSP::maxNumBins> gains;
    gains.fill (1.0f);

    for (const auto frame : everyFrameSize())
    {
        SCOPED_TRACE ("frame of " + std::to_string (frame.size()));
        QSP::StftEngine engine;
        engine.prepare (frame);
        const auto latency = (size_t) frame.latency();
        const auto input = qsp::test::noise (latency * 8, 7);
        float worst = 0.0f;

        for (size_t t = 0; t < input.size(); ++t)
        {
            const float y = processSample (engine, input[t], gains.data());
            const float expected = t >= latency ? input[t - latency] : 0.0f;
            if (t < latency)
            {
                ASSERT_LT (std::abs (y), 1.0e-7f) << "only transform rounding before the latency, at sample " << t;
            }
            worst = std::max (worst, std::abs (y - expected));
        }

        EXPECT_LT (worst, 2.0e-6f);
    }
}

// A frame reaches back one frame less one hop beyond its own samples: at 1024 points the output is silent
// from the 769th sample after the frame that switched the gains to 0.
TEST (StftEngine, ZeroGainsSilenceTheOutputOneFrameLessAHopAfterTheFrame)
{
    std::array<float, QSP::maxNumBins> ones, zeros;
    ones.fill (1.0f);
    zeros.fill (0.0f);

    for (const auto frame : everyFrameSize())
    {
        SCOPED_TRACE ("frame of " + std::to_string (frame.size()));
        QSP::StftEngine engine;
        engine.prepare (frame);
        const auto reach = (size_t) (frame.size() - frame.hop() + 1);
        const auto input = qsp::test::noise ((size_t) frame.size() * 12, 3);
        const auto switchFrame = (size_t) frame.hop() * 16 - 1; // the sample on which the 16th frame is computed

        for (size_t t = 0; t < input.size(); ++t)
        {
            const float y = processSample (engine, input[t], t >= switchFrame ? zeros.data() : ones.data());

            if (t >= switchFrame + reach)
            {
                ASSERT_EQ (y, 0.0f) << "at sample " << t;
            }
            else if (t == switchFrame + reach - 1)
            {
                EXPECT_NE (y, 0.0f) << "the last earlier frame still contributes here";
            }
        }
    }
}

TEST (StftEngine, ResetReproducesTheSameOutput)
{
    QSP::StftEngine engine;
    engine.prepare (QSP::FrameSize {});
    const auto gains = uneven();

    const auto input = qsp::test::noise (5000, 11);
    std::vector<float> first, second;

    for (float x : input)
        first.push_back (processSample (engine, x, gains.data()));
    engine.reset();
    for (float x : input)
        second.push_back (processSample (engine, x, gains.data()));

    EXPECT_EQ (first, second);
}

// The two channels share one complex transform: each must come out as it would alone, whatever the other
// carries (a loud other channel, a silent one), up to the transform's rounding.
TEST (StftEngine, TwoChannelsComeOutEachAsItWouldAlone)
{
    const auto gains = uneven();
    const auto quiet = qsp::test::noise (6000, 5, 0.01f), loud = qsp::test::noise (6000, 9, 1.0f);
    const std::vector<float> silent (quiet.size(), 0.0f);

    const auto alone = [&gains] (const std::vector<float>& x)
    {
        QSP::StftEngine engine;
        engine.prepare (QSP::FrameSize {});
        std::vector<float> y;
        for (float v : x)
            y.push_back (processSample (engine, v, gains.data()));
        return y;
    };

    for (const auto* other : { &loud, &silent })
    {
        QSP::StftEngine engine;
        engine.prepare (QSP::FrameSize {});
        std::vector<float> first (quiet.size()), second (quiet.size());
        for (size_t start = 0; start < quiet.size();)
        {
            const auto n = std::min ((size_t) engine.samplesUntilFrame(), std::min<size_t> (100, quiet.size() - start));
            const float* inputs[] = { quiet.data() + start, other->data() + start };
            float* outputs[] = { first.data() + start, second.data() + start };
            engine.process (inputs, outputs, 2, (int) n, gains.data());
            start += n;
        }

        const auto quietAlone = alone (quiet), otherAlone = alone (*other);
        for (size_t t = 0; t < quiet.size(); ++t)
        {
            ASSERT_NEAR (first[t], quietAlone[t], 2.0e-7f) << "first channel, sample " << t;
            ASSERT_NEAR (second[t], otherAlone[t], 2.0e-6f) << "second channel, sample " << t;
        }
    }
}
}
