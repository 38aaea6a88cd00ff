/*
 * Checks the STFT engine one sample at a time: unity gains give the input back 1024 samples late,
 * zero gains from one frame on silence the output after a fixed number of samples, and reset gives
 * the same output twice. Each test prepares a MainProcessor, then calls processSample with one
 * input sample and a gain array of 2 * numBins entries.
 */
#include "engine/MainProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// The bare engine has no notion of blocks or sample rates; the processor-level identity test sweeps both.
TEST (StftEngine, UnityGainsReproduceTheInputDelayedBy1024)
{
    QSP::MainProcessor engine;
    engine.prepare();
    std::array<float, 2 * QSP::numBins> gains;
    gains.fill (1.0f);

    const auto input = qsp::test::noise (8192, 7);
    float worst = 0.0f;

    for (size_t t = 0; t < input.size(); ++t)
    {
        const float y = engine.processSample (input[t], gains.data());
        // Until 1024 samples have gone in, nothing has come through, so the expected output is
        // zero.
        const float expected = t >= 1024 ? input[t - 1024] : 0.0f;
        if (t < 1024)
        {
            ASSERT_LT (std::abs (y), 1.0e-7f) << "only transform rounding before the latency, at sample " << t;
        }
        worst = std::max (worst, std::abs (y - expected));
    }

    // worst covers all 8192 samples, the near-silent start included.
    EXPECT_LT (worst, 2.0e-6f);
}

TEST (StftEngine, ZeroGainsSilenceTheOutputFromThe769thSampleAfterTheFrame)
{
    QSP::MainProcessor engine;
    engine.prepare();
    std::array<float, 2 * QSP::numBins> ones, zeros;
    ones.fill (1.0f);
    zeros.fill (0.0f);

    const auto input = qsp::test::noise (12000, 3);
    const size_t switchFrame = 4096 - 1; // the sample on which the 16th frame is computed

    for (size_t t = 0; t < input.size(); ++t)
    {
        const float y = engine.processSample (input[t], t >= switchFrame ? zeros.data() : ones.data());

        // With switchFrame 4095, every sample from 4864 on must be exactly zero, while sample 4863
        // must not be.
        if (t >= switchFrame + 769)
        {
            ASSERT_EQ (y, 0.0f) << "at sample " << t;
        }
        else if (t == switchFrame + 768)
        {
            EXPECT_NE (y, 0.0f) << "the last earlier frame still contributes here";
        }
    }
}

TEST (StftEngine, ResetReproducesTheSameOutput)
{
    QSP::MainProcessor engine;
    engine.prepare();
    std::array<float, 2 * QSP::numBins> gains; // as pairs: the re and im of bin k both scaled by gains[2k]
    // i / 2 gives both entries of pair k the same gain, (k % 7) / 7, so bins 0 and 7 get 0 and bin
    // 3 gets 3/7.
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = (float) (i / 2 % 7) / 7.0f;

    const auto input = qsp::test::noise (5000, 11);
    std::vector<float> first, second;

    for (float x : input)
        first.push_back (engine.processSample (x, gains.data()));
    engine.reset();
    for (float x : input)
        second.push_back (engine.processSample (x, gains.data()));

    // The outputs are compared for exact float equality, so reset must return every piece of
    // engine state to where prepare left it.
    EXPECT_EQ (first, second);
}
}
