// The block loop is arranged for speed (runs up to the hop boundary, vectorised per-bin math). It must
// give what the plain per-sample loop of ScalarReference gives, for a table of signals and settings.
#include "EngineHarness.h"
#include "ScalarReference.h"
#include "dsp/SpectralGain.h"
#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

namespace
{
using qsp::test::Harness;
namespace ID = QSP::Params::ID;

// One row of the table. `mode` is passed as a float to `stereoSidechainMode` (the case names give
// 0 as stereo, 1 as max and 2 as side), `mix` is a percentage and `outputGainDb` is in dB.
struct LoopCase
{
    const char* name;
    bool sidechain;
    int mode;
    bool autoSensitivity, autoRelease, rangeMoves;
    float mix, outputGainDb;
};

/** Sidechain bursts of noise over a steady bin-centred sine: attacks, releases and bins that sit
    between the threshold and the depth cap as well as bins capped at the depth. */
qsp::test::Stereo sidechainMaterial (size_t n)
{
    // The two channels use different seeds and levels, so they differ and each detector mode gets
    // its own input.
    auto left = qsp::test::noise (n, 31, 0.9f), right = qsp::test::noise (n, 32, 0.7f);
    const auto sine = qsp::test::binSine (n, 40, 1024, 0.2f);
    for (size_t t = 0; t < n; ++t)
    {
        // Integer division alternates 2500-sample stretches. Samples 0 to 2499 pass the noise at
        // full level and 2500 to 4999 at 0.02, so 30000 samples give six bursts and six gaps.
        const float gate = (t / 2500) % 2 == 0 ? 1.0f : 0.02f;
        // The sine is added after the gate, so it stays present through every gap.
        left[t] = left[t] * gate + sine[t];
        right[t] = right[t] * gate * 0.5f + sine[t];
    }
    return { left, right };
}

/** Automation at fixed points of the stream: depth and sensitivity walk, and the range edges move. */
void automate (Harness& h, const LoopCase& c, int point)
{
    // Depth cycles through 12, 18, 24, 30 and 36, and sensitivity through -64, -61, -58 and -55.
    // For example, point 7 gives depth 24 and sensitivity -55.
    h.set (ID::depth, 12.0f + 6.0f * (float) (point % 5));
    h.set (ID::sensitivity, -64.0f + 3.0f * (float) (point % 4));

    // Without `rangeMoves` the range edges keep whatever the harness set them to.
    if (c.rangeMoves)
    {
        const float lows[] { 20.0f, 300.0f, 1200.0f, 90.0f };
        const float highs[] { 20000.0f, 8000.0f, 3000.0f, 15000.0f };
        h.set (ID::activeRangeLow, lows[point % 4]);
        h.set (ID::activeRangeHigh, highs[point % 4]);
    }
}

// Each case runs at block sizes 1, 37, 512 and 4096, so the hop boundary falls at many different
// offsets inside a block.
TEST (FastLoopRegression, SameOutputAndReductionAsThePlainScalarLoop)
{
    const std::vector<LoopCase> cases {
        { "Stereo detector, manual threshold and release", true, 0, false, false, false, 100.0f, 0.0f },
        { "Max detector, auto-release, range edges moving", true, 1, false, true, true, 100.0f, -3.0f },
        { "Side detector, auto-sensitivity, partial mix", true, 2, true, false, false, 60.0f, 4.0f },
        { "Both automatic modes, range moving, mostly dry", true, 0, true, true, true, 35.0f, -6.0f },
        { "Sidechain bus off", false, 0, false, false, true, 100.0f, 0.0f },
    };
    // With 3000 samples per automation point, the stream spans points 0 to 9.
    constexpr size_t length = 30000;
    constexpr int pointLength = 3000;

    const qsp::test::Stereo main { qsp::test::noise (length, 41, 0.5f), qsp::test::noise (length, 42, 0.5f) };
    const auto sc = sidechainMaterial (length);

    for (const auto& c : cases)
        for (const int blockSize : { 1, 37, 512, 4096 })
        {
            SCOPED_TRACE (std::string (c.name) + ", block " + std::to_string (blockSize));
            Harness h (c.sidechain);
            h.set (ID::stereoSidechainMode, (float) c.mode);
            h.set (ID::autoSensitivity, c.autoSensitivity ? 1.0f : 0.0f);
            h.set (ID::autoRelease, c.autoRelease ? 1.0f : 0.0f);
            h.set (ID::mix, c.mix);
            h.set (ID::outputGainDb, c.outputGainDb);
            // Point 0 is applied before prepare, so both the engine and the reference start from
            // the same settings.
            automate (h, c, 0);
            h.prepare (48000, blockSize);
            qsp::test::ScalarReference reference (h.settings);
            reference.prepare (48000);

            std::vector<float> left, right, expectedLeft, expectedRight;
            float worstSample = 0.0f, worstReduction = 0.0f, mostReduction = 0.0f;
            int point = 0;

            // The last block may be short. Block 37 gives 810 full blocks (29970 samples) and one
            // block of 30.
            for (size_t start = 0; start < length; start += (size_t) blockSize)
            {
                // Automation only changes at block starts. With block 4096 the starts 4096, 8192
                // and 12288 map to points 1, 2 and 4, so point 3 is never applied.
                if ((int) start / pointLength != point)
                {
                    point = (int) start / pointLength;
                    automate (h, c, point);
                }

                const int n = (int) std::min ((size_t) blockSize, length - start);
                // Both paths process in place, so each gets its own copy of the same input slice.
                left.assign (main.left.begin() + (long) start, main.left.begin() + (long) start + n);
                right.assign (main.right.begin() + (long) start, main.right.begin() + (long) start + n);
                expectedLeft.assign (main.left.begin() + (long) start, main.left.begin() + (long) start + n);
                expectedRight.assign (main.right.begin() + (long) start, main.right.begin() + (long) start + n);

                // The harness is always handed the sidechain buffers, while the reference gets
                // null pointers when the bus is off. With the bus off, the engine has to match the
                // reference's no-sidechain output anyway.
                h.processBlock (left.data(), right.data(), sc.left.data() + start, sc.right.data() + start, n);
                reference.processBlock (expectedLeft.data(), expectedRight.data(),
                                        c.sidechain ? sc.left.data() + start : nullptr,
                                        c.sidechain ? sc.right.data() + start : nullptr, n);

                for (int i = 0; i < n; ++i)
                    worstSample = std::max ({ worstSample, std::abs (left[(size_t) i] - expectedLeft[(size_t) i]),
                                              std::abs (right[(size_t) i] - expectedRight[(size_t) i]) });

                // Per-bin reductions are compared after every block, not just at the end.
                // `mostReduction` keeps the reference's peak across all blocks.
                for (size_t k = 0; k < (size_t) QSP::numBins; ++k)
                {
                    worstReduction = std::max (worstReduction,
                                               std::abs (h.engine.reductionDb[k].load() - reference.reductionDb[k]));
                    mostReduction = std::max (mostReduction, reference.reductionDb[k]);
                }
            }

            // The tolerances are absolute: 1e-6 per sample and 1e-4 dB per bin.
            EXPECT_LE (worstSample, 1.0e-6f);
            EXPECT_LE (worstReduction, 1.0e-4f);
            // The check that the material ducks applies only to the cases with a sidechain.
            if (c.sidechain)
            {
                EXPECT_GT (mostReduction, 6.0f) << "the material must really duck";
            }
        }
}

// The frame's gain law against the per-bin functions with the C library's log10 and pow, over levels
// from silence to far above full scale, thresholds and depths across their ranges and edge weights:
// with the whole bins (weight 1, taken as ratios) nowhere, in the middle and everywhere.
TEST (FastLoopRegression, FrameGainLawMatchesTheScalarLaw)
{
    // A half-open range of bins whose weight is exactly 1. Span {0, 0} is empty.
    struct Span { int begin, end; };
    for (const auto whole : { Span { 0, 0 }, Span { 150, 400 }, Span { 0, QSP::numBins } })
    {
        std::array<float, QSP::numBins> envelopes {}, weights {}, reduction {}, gains {};
        for (int k = 0; k < QSP::numBins; ++k)
        {
            const float levelDb = -130.0f + 160.0f * (float) k / (float) (QSP::numBins - 1);
            envelopes[(size_t) k] = k == 0 ? 0.0f : 512.0f * std::pow (10.0f, levelDb / 20.0f);
            const bool inWhole = k >= whole.begin && k < whole.end;
            // Outside the span, weights cycle through 0, 1/11, …, 10/11, so weight 0 and
            // fractional weights both occur and only the span gets 1.
            weights[(size_t) k] = inWhole ? 1.0f : (float) (k % 11) / 11.0f;
        }

        struct Law { float threshold, depth; };
        // The laws include depth 0 and depth 0.5, thresholds down to -120 dB, and a depth of 120
        // dB.
        for (const auto& law : { Law { -80.0f, 36.0f }, Law { -50.0f, 24.0f }, Law { -20.0f, 0.5f }, Law { -30.0f, 0.0f },
                                 Law { -100.0f, 120.0f }, Law { -120.0f, 30.0f } })
        {
            // Only the gain function is given the whole-bin span. The reduction function gets the
            // weights alone.
            QSP::computeFrameGains (envelopes.data(), weights.data(), QSP::numBins, whole.begin, whole.end, law.threshold,
                                    law.depth, gains.data());
            QSP::computeFrameReductions (envelopes.data(), weights.data(), QSP::numBins, law.threshold, law.depth,
                                         reduction.data());

            for (size_t k = 0; k < envelopes.size(); ++k)
            {
                // The scalar path: amplitude to dB, dB to reduction, then reduction to gain.
                const float level = QSP::levelDbFromAmplitude (envelopes[k] / 512.0f);
                const float r = QSP::reductionForLevel (level, law.threshold, law.depth, weights[k]);
                ASSERT_NEAR (reduction[k], r, 2.0e-5f) << "bin " << k << ", threshold " << law.threshold;
                // The tolerance is relative to the expected gain. The 1e-12 floor keeps it above
                // zero where deep reductions make the gain tiny.
                ASSERT_NEAR (gains[k], QSP::gainForReduction (r), 2.0e-6f * QSP::gainForReduction (r) + 1.0e-12f)
                    << "bin " << k << ", reduction " << r << ", whole bins " << whole.begin << " to " << whole.end;
            }
        }
    }
}

TEST (FastLoopRegression, VectorLogAndPowerOfTwoAgreeWithTheLibrary)
{
    // About 3790 points spaced by a factor of 1.0371. The tolerance scales with the dB value,
    // floored at 1, so at 1e-30 (-600 dB) it is 0.012 dB.
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0371f)
        ASSERT_NEAR (QSP::VectorMath::decibelsOfPositive (x), 20.0f * std::log10 (x), 2.0e-5f * std::max (1.0f, std::abs (20.0f * std::log10 (x))))
            << "at " << x;

    // About 17500 exponents from -120 to 120, each checked to a relative error of 3e-7.
    for (float y = -120.0f; y < 120.0f; y += 0.01373f)
        ASSERT_NEAR (QSP::VectorMath::exp2 (y), std::exp2 (y), 3.0e-7f * std::exp2 (y)) << "at " << y;

    EXPECT_LT (QSP::VectorMath::decibelsOfPositive (0.0f), -700.0f) << "silence lands below any floor";
    EXPECT_LT (QSP::VectorMath::decibelsOfPositive (1.0e-40f), -700.0f) << "and so does a denormal";
    EXPECT_EQ (QSP::VectorMath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (QSP::VectorMath::exp2 (-0.0f), 1.0f) << "no reduction is a gain of exactly 1";
    // NaN and both infinities become 0, and finite values pass through unchanged.
    EXPECT_EQ (QSP::VectorMath::finiteOrZero (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (QSP::VectorMath::finiteOrZero (-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (QSP::VectorMath::finiteOrZero (-3.5f), -3.5f);
}
}
