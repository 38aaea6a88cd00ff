/*
 * Tests the spectral ducker: the gain law that turns a bin's sidechain level into a reduction, the
 * range weights that limit ducking to a band, the envelope bank, the auto-sensitivity tracker, and
 * the whole engine driven through the test harness. Engine tests mostly feed a sidechain sine into
 * one bin and read back the published per-bin reductions, the threshold and the meters. Several
 * tests run an instance that always has a reader beside one whose reader comes and goes, checking
 * that reductions and display spectra are computed and cleared only around readers while the audio
 * stays identical. The last tests check that NaN and infinity stay contained and that everything
 * recovers.
 */
#include "EngineHarness.h"
#include "dsp/RangeWeights.h"
#include "dsp/SpectralGain.h"

#include <gtest/gtest.h>

using qsp::test::Harness;
using qsp::test::Stereo;
namespace ID = QSP::Params::ID;

namespace
{
constexpr int bin = 20; // 937.5 Hz at 48 kHz, inside the default range

// Scans bins from to to inclusive and starts at 0, so a range where nothing is ducked returns 0.
float maxReduction (const QSP::SpectralDucker& p, int from, int to)
{
    float worst = 0.0f;
    for (int k = from; k <= to; ++k)
        worst = std::max (worst, p.reductionDb[(size_t) k].load());
    return worst;
}

TEST (Ducking, AFullScaleBinCentredSidechainSineSettlesAtTheDepth)
{
    Harness h (true);
    h.prepare (48000);

    const size_t n = 48000;
    // The sidechain is a full-scale sine in bin 20 of a 1024-point frame; the main input is the
    // same sine at half scale, so the output can be measured against 0.5.
    const auto sc = Stereo::same (qsp::test::binSine (n, bin, 1024));
    const auto main = Stereo::same (qsp::test::binSine (n, bin, 1024, 0.5f));
    const auto out = h.run (main, &sc);

    // A full-scale sine lies far above the threshold, so the reduction reaches the depth cap, 24
    // dB here.
    EXPECT_FLOAT_EQ (h.engine.reductionDb[bin].load(), 24.0f);
    EXPECT_EQ (h.engine.reductionDb[200].load(), 0.0f) << "far from the sine nothing is ducked";

    // A main sine in the same bin comes out about 24 dB down: the main engine's sine window spreads it
    // a little further than the sidechain's Hann, into bins that are ducked less.
    float peak = 0.0f;
    // Only the last 4800 samples (100 ms) are measured, once the envelope has settled.
    for (size_t t = n - 4800; t < n; ++t)
        peak = std::max (peak, std::abs (out.left[t]));
    // The peak is taken relative to the 0.5 input amplitude: a peak of 0.0315 gives about -24 dB.
    const float outDb = 20.0f * std::log10 (peak / 0.5f);
    EXPECT_LT (outDb, -21.0f);
    EXPECT_GT (outDb, -24.5f);
}

TEST (Ducking, GainLawTable)
{
    struct Case { float levelDb, thresholdDb, depthDb, weight, reduction; };
    const std::vector<Case> cases {
        { -50.0f, -50.0f, 24.0f, 1.0f, 0.0f },   // exactly at the threshold: nothing
        { -49.0f, -50.0f, 24.0f, 1.0f, 1.0f },   // one dB per dB
        { 0.0f, -50.0f, 24.0f, 1.0f, 24.0f },    // capped at the depth
        { 0.0f, -50.0f, 0.0f, 1.0f, 0.0f },      // depth 0 turns ducking off
        { -40.0f, -50.0f, 24.0f, 0.25f, 2.5f },  // scaled by the range weight
        { -100.0f, -80.0f, 36.0f, 1.0f, 0.0f },  // silence
    };
    // The rows fit reduction = weight x min(depth, level - threshold) above the threshold and 0
    // otherwise: -40 against -50 with weight 0.25 gives 10 x 0.25 = 2.5 dB.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (QSP::reductionForLevel (c.levelDb, c.thresholdDb, c.depthDb, c.weight), c.reduction)
            << c.levelDb << " dB against " << c.thresholdDb;

    // The gain is 10^(-dB/20), so 6 dB gives 10^-0.3, about 0.501; reductions of 100 dB or more
    // give exactly 0 rather than a tiny value.
    EXPECT_EQ (QSP::gainForReduction (0.0f), 1.0f);
    EXPECT_EQ (QSP::gainForReduction (100.0f), 0.0f);
    EXPECT_EQ (QSP::gainForReduction (120.0f), 0.0f);
    EXPECT_FLOAT_EQ (QSP::gainForReduction (6.0f), std::pow (10.0f, -0.3f));
    // Both 0 and 1e-9, which would be -180 dB, come out at the -100 dB floor.
    EXPECT_EQ (QSP::levelDbFromAmplitude (0.0f), -100.0f);
    EXPECT_EQ (QSP::levelDbFromAmplitude (1.0e-9f), -100.0f);
}

TEST (Ducking, SideModeWithIdenticalChannelsDucksNothing)
{
    Harness h (true);
    // Mode 2 ducks on the side signal; identical channels leave none, so no bin from 0 to 512 may
    // be reduced.
    h.set (ID::stereoSidechainMode, 2.0f);
    h.prepare (48000);
    const auto sc = Stereo::same (qsp::test::binSine (24000, bin, 1024));
    h.run (Stereo::same (std::vector<float> (24000, 0.0f)), &sc);
    EXPECT_EQ (maxReduction (h.engine, 0, 512), 0.0f);
}

TEST (Ducking, MaxModeRectifiesSoItDucksNearDcAndAtTwiceTheFrequencyButNotAtIt)
{
    Harness h (true);
    // Mode 1 rectifies: |sin| has a DC part and energy at twice the frequency but little at the
    // sine's own bin, so bin 40 ducks and bin 20 does not.
    h.set (ID::stereoSidechainMode, 1.0f);
    h.prepare (48000);
    const auto sc = Stereo::same (qsp::test::binSine (24000, bin, 1024));
    h.run (Stereo::same (std::vector<float> (24000, 0.0f)), &sc);

    EXPECT_GT (h.engine.reductionDb[1].load(), 20.0f) << "DC of |sin| leaks into bin 1";
    EXPECT_EQ (h.engine.reductionDb[0].load(), 0.0f) << "DC itself is never ducked";
    EXPECT_GT (h.engine.reductionDb[2 * bin].load(), 20.0f);
    EXPECT_EQ (h.engine.reductionDb[bin].load(), 0.0f);
}

TEST (Ducking, RangeWeightsAt48kFor20HzTo20kHz)
{
    QSP::RangeWeights w;
    // Bins at 48 kHz with 1024-point frames are 46.875 Hz wide.
    w.build (20.0f, 20000.0f, 48000.0);
    const float binHz = 48000.0f / 1024.0f;

    // DC weighs 0, while bin 1 at 46.875 Hz already lies inside the range.
    EXPECT_EQ (w.data()[0], 0.0f);
    EXPECT_EQ (w.data()[1], 1.0f);

    for (int k = 1; k < QSP::numBins; ++k)
    {
        const float f = (float) k * binHz;
        // Below 20000 / 1.122462, about 17818 Hz, a bin has full weight; above 20000 x 1.122462,
        // about 22449 Hz, it has none; between these the weight falls from 1 to 0.
        if (f <= 20000.0f / 1.122462f)
            ASSERT_EQ (w.data()[k], 1.0f) << "bin " << k;
        else if (f >= 20000.0f * 1.122462f)
            ASSERT_EQ (w.data()[k], 0.0f) << "bin " << k;
        else
        {
            ASSERT_GT (w.data()[k], 0.0f) << "bin " << k;
            ASSERT_LT (w.data()[k], 1.0f) << "bin " << k;
            ASSERT_LE (w.data()[k], w.data()[k - 1]) << "the upper edge falls monotonically, bin " << k;
        }
    }
    // Bin 512 sits at 24 kHz, outside the range.
    EXPECT_EQ (w.data()[512], 0.0f);
}

// The reduction per bin is worked out and written only while someone reads it; the audio never depends
// on whether anyone does.
TEST (Ducking, ReductionIsPublishedOnlyWhileReadAndTheOutputIsTheSameEitherWay)
{
    const size_t n = 24000;
    const auto sc = Stereo::same (qsp::test::binSine (n, bin, 1024));
    const auto main = Stereo::same (qsp::test::noise (n, 5, 0.5f));
    // The main input and the sidechain are each split into two halves of 12000 samples.
    const Stereo firstHalf { { main.left.begin(), main.left.begin() + (long) n / 2 }, { main.right.begin(), main.right.begin() + (long) n / 2 } };
    const Stereo secondHalf { { main.left.begin() + (long) n / 2, main.left.end() }, { main.right.begin() + (long) n / 2, main.right.end() } };
    const Stereo scFirst { { sc.left.begin(), sc.left.begin() + (long) n / 2 }, { sc.right.begin(), sc.right.begin() + (long) n / 2 } };
    const Stereo scSecond { { sc.left.begin() + (long) n / 2, sc.left.end() }, { sc.right.begin() + (long) n / 2, sc.right.end() } };

    // A harness engine starts with one reduction reader, so removing it from unread leaves none.
    Harness read (true), unread (true);
    unread.engine.removeReductionReader();
    read.prepare (48000);
    unread.prepare (48000);

    // The output must match sample for sample, so whether reductions are published may not change
    // the audio.
    EXPECT_EQ (read.run (firstHalf, &scFirst).left, unread.run (firstHalf, &scFirst).left);
    EXPECT_GT (maxReduction (read.engine, 0, QSP::numBins - 1), 20.0f);
    EXPECT_EQ (maxReduction (unread.engine, 0, QSP::numBins - 1), 0.0f) << "nobody reads, nothing is written";

    // A reader arriving sees the frames from then on, as the always-read instance does.
    unread.engine.addReductionReader();
    // After the reader is added, the right channel and every bin's reduction must match the
    // always-read instance exactly.
    EXPECT_EQ (read.run (secondHalf, &scSecond).right, unread.run (secondHalf, &scSecond).right);
    for (size_t k = 0; k < (size_t) QSP::numBins; ++k)
        ASSERT_EQ (unread.engine.reductionDb[k].load(), read.engine.reductionDb[k].load()) << "bin " << k;

    // The last reader leaving clears what it read, so the next one is not greeted by old frames.
    unread.engine.removeReductionReader();
    // Another run after the last reader leaves must still show every bin at 0.
    unread.run (firstHalf, &scFirst);
    EXPECT_EQ (maxReduction (unread.engine, 0, QSP::numBins - 1), 0.0f);
}

// The gain law takes the bins of weight 1 as ratios, trusting that every other bin weighs less.
TEST (Ducking, RangeWeightsKnowTheirWholeBins)
{
    // The ranges include one narrower than an octave, one reaching past Nyquist at 192 kHz, one at
    // the top of 44.1 kHz, and a sample rate of 0.
    struct Range { float low, high; double sampleRate; };
    for (const auto& r : { Range { 20.0f, 20000.0f, 48000.0 }, Range { 1000.0f, 1200.0f, 48000.0 },
                           Range { 5.0f, 96000.0f, 192000.0 }, Range { 20000.0f, 24000.0f, 44100.0 },
                           Range { 300.0f, 3000.0f, 0.0 } })
    {
        QSP::RangeWeights w;
        w.update (r.low, r.high, r.sampleRate);

        for (int k = 0; k < QSP::numBins; ++k)
        {
            // wholeBegin to wholeEnd is half-open; bins inside it must weigh at least 1, and each
            // bin outside it less than 1.
            const bool inWhole = k >= w.wholeBegin() && k < w.wholeEnd();
            ASSERT_EQ (w.data()[k] >= 1.0f, inWhole) << "bin " << k << " of " << r.low << " to " << r.high << " Hz";
        }
    }
}

TEST (Ducking, RangeIsAtLeastAnOctaveAndIgnoresMovesOfHalfAHertz)
{
    const auto table = [] (const QSP::RangeWeights& w)
    {
        std::vector<float> v;
        for (int k = 0; k < QSP::numBins; ++k)
            v.push_back (w.data()[k]);
        return v;
    };

    QSP::RangeWeights narrow, octave;
    // Through update, 1000 to 1200 Hz is widened to one octave up from the low edge, giving the
    // same table as a direct build of 1000 to 2000 Hz.
    narrow.update (1000.0f, 1200.0f, 48000.0);
    octave.build (1000.0f, 2000.0f, 48000.0);
    EXPECT_EQ (table (narrow), table (octave));

    QSP::RangeWeights cached, reference;
    cached.update (1000.0f, 5000.0f, 48000.0);
    reference.build (1000.0f, 5000.0f, 48000.0);
    // Half-hertz moves of both edges keep the cached table, while a 100 Hz move of the low edge
    // rebuilds it.
    cached.update (1000.5f, 4999.5f, 48000.0);
    EXPECT_EQ (table (cached), table (reference));
    cached.update (1100.0f, 5000.0f, 48000.0);
    EXPECT_NE (table (cached), table (reference));
}

TEST (Ducking, EnvelopeCoefficientsAndTheAutoReleaseBlend)
{
    QSP::EnvelopeBank bank;
    bank.prepare (48000.0, QSP::FrameSize {});
    bank.setTimes (5.0f, 100.0f);

    // Frames are 256 samples apart, as the frame counter test shows, so 5 ms is 240 samples, or
    // 0.9375 frames, and the attack coefficient is 1 - exp(-1/0.9375), about 0.656.
    EXPECT_NEAR (bank.getAttackCoeff(), 1.0 - std::exp (-1.0 / 0.9375), 1.0e-6);
    EXPECT_NEAR (bank.getAttackCoeff(), 0.656, 1.0e-3);
    // A 100 ms release is 4800 samples, or 18.75 frames: 1 - exp(-1/18.75) is about 0.0519.
    EXPECT_NEAR (bank.getReleaseCoeff(), 0.0519, 1.0e-4);
    // The blend reaches 1 after 9.375 frames, which is 2400 samples or 50 ms.
    EXPECT_NEAR (bank.getBlendStep(), 1.0 / 9.375, 1.0e-7);

    bank.setTimes (5.04f, 100.05f);
    EXPECT_NEAR (bank.getAttackCoeff(), 0.656, 1.0e-3) << "moves of 0.05 ms or less keep the coefficient";
    // At 0.1 ms, far under one frame, the coefficient is nearly 1, so a rise is followed within a
    // single frame.
    bank.setTimes (0.1f, 100.0f);
    EXPECT_GT (bank.getAttackCoeff(), 0.9999f);
    bank.setTimes (5.0f, 100.0f);

    // A rise, then silence: the release constant walks from 30 ms to 200 ms over ten frames.
    float e = bank.processBin (7, 512.0f, true);
    EXPECT_EQ (bank.getReleaseBlend (7), 0.0f);
    for (int frame = 1; frame <= 10; ++frame)
    {
        const float before = e;
        e = bank.processBin (7, 0.0f, true);
        // By frame 10, 10 / 9.375 exceeds 1, so the expected blend is clamped at 1.
        const float b = std::min (1.0f, (float) frame / 9.375f);
        EXPECT_NEAR (bank.getReleaseBlend (7), b, 1.0e-5f) << "frame " << frame;
        // The release coefficient is interpolated between fast and slow by the blend, and each
        // falling frame multiplies the envelope by 1 - c.
        const float c = (1.0f - b) * bank.getFastReleaseCoeff() + b * bank.getSlowReleaseCoeff();
        EXPECT_NEAR (e, before * (1.0f - c), 1.0e-3f) << "frame " << frame;
    }
    EXPECT_EQ (bank.getReleaseBlend (7), 1.0f);

    // An equal magnitude counts as falling: the envelope holds but the blend still moves.
    bank.setTimes (0.1f, 100.0f);
    EXPECT_EQ (bank.processBin (8, 100.0f, true), 100.0f) << "an attack of 0.1 ms follows within one frame";
    EXPECT_EQ (bank.processBin (8, 100.0f, true), 100.0f);
    EXPECT_FLOAT_EQ (bank.getReleaseBlend (8), bank.getBlendStep());

    // Without auto-release the blend is held at 1.
    bank.processBin (9, 50.0f, false);
    EXPECT_EQ (bank.getReleaseBlend (9), 1.0f);
}

TEST (Ducking, AutoThresholdStartsAt66SettlesSixDbUnderTheSidechainAndClampsAt20)
{
    QSP::EnvelopeBank bank;
    bank.prepare (48000.0, QSP::FrameSize {});
    // coeff takes seconds: 5 s is 937.5 frames of 256 samples.
    EXPECT_NEAR (bank.coeff (5.0), 1.0 - std::exp (-1.0 / 937.5), 1.0e-7);

    const auto settle = [&] (float levelDbfs, int frames)
    {
        QSP::AutoSensitivity tracker;
        tracker.prepare (bank.coeff (5.0), QSP::numBins);
        std::array<float, QSP::numBins> magnitudes;
        // A full-scale bin-centred sine reads 512 in a 1024-point frame, so this sets every bin to
        // the given dBFS level.
        magnitudes.fill (512.0f * std::pow (10.0f, levelDbfs / 20.0f));
        float threshold = 0.0f;
        for (int i = 0; i < frames; ++i)
            threshold = tracker.update (magnitudes);
        return threshold;
    };

    // The tracker starts at -66 and aims 6 dB under the sidechain. For -20 dBFS the target is -26,
    // 40 dB away, and one frame covers 1 - exp(-1/937.5), about 0.0010661, of that gap.
    EXPECT_NEAR (settle (-100.0f, 1), -66.0f, 0.05f);
    EXPECT_NEAR (settle (-20.0f, 1), -66.0f + 40.0f * 0.0010661f, 1.0e-4f);
    // 187 frames is about one second, so 935 frames is about one time constant, leaving 40 / e,
    // about 14.7 dB, still to go.
    EXPECT_NEAR (settle (-20.0f, 187 * 5), -26.0f - 40.0f * std::exp (-1.0f), 0.1f) << "one time constant";
    EXPECT_NEAR (settle (-20.0f, 187 * 60), -26.0f, 0.01f);
    // -10 dBFS would aim at -16 but is clamped at -20; silence would aim at -106 but is clamped at
    // -80.
    EXPECT_EQ (settle (-10.0f, 187 * 60), -20.0f);
    EXPECT_EQ (settle (-100.0f, 187 * 60), -80.0f);
}

TEST (Ducking, AutoSensitivityDrivesThePublishedThreshold)
{
    Harness h (true);
    h.set (ID::autoSensitivity, 1.0f);
    h.set (ID::sensitivity, -30.0f);
    h.prepare (48000);
    // One silent frame of 256 samples moves the tracker from -66 toward -106 by 40 x 0.0010661,
    // about 0.04 dB, which gives -66.04.
    h.run (Stereo::same (std::vector<float> (256, 0.0f)), nullptr, 256);
    EXPECT_NEAR (h.engine.effectiveThresholdDb.load(), -66.04f, 0.01f);

    h.set (ID::autoSensitivity, 0.0f);
    h.run (Stereo::same (std::vector<float> (256, 0.0f)), nullptr, 256);
    // After 512 samples, the manual threshold is 512/1440 of a linear ramp from -50 toward the -30
    // that was set, about -42.9.
    EXPECT_NEAR (h.engine.effectiveThresholdDb.load(), -50.0f + 20.0f * 512.0f / 1440.0f, 1.0e-4f)
        << "switched off, the smoothed sensitivity is used on the next frame";
}

TEST (Meters, LevelsOfMainAndSidechain)
{
    struct Case { std::vector<float> scLeft, scRight; float rms, side; };
    // The main input and sidechain are sines in bin 10 of a 1024-point frame, run as one block of
    // 4800 samples.
    const auto sine = qsp::test::binSine (4800, 10, 1024);
    const std::vector<float> silence (4800, 0.0f);
    // With the sine on the left only, the sidechain RMS is taken over both channels, sqrt((0.5 +
    // 0) / 2) = 0.5. Half the channel difference is a half-scale sine with RMS 0.3536.
    const std::vector<Case> cases {
        { sine, sine, 0.7071f, 0.0f },
        { sine, silence, 0.5f, 0.3536f },
    };

    for (const auto& c : cases)
    {
        Harness h (true);
        h.prepare (48000);
        const Stereo sc { c.scLeft, c.scRight };
        h.run (Stereo::same (sine), &sc, 4800);
        EXPECT_NEAR (h.engine.mainInputRms.load(), 0.7071f, 1.0e-3f);
        EXPECT_NEAR (h.engine.sidechainRms.load(), c.rms, 1.0e-3f);
        EXPECT_NEAR (h.engine.sidechainSideRms.load(), c.side, 1.0e-3f);
        EXPECT_TRUE (h.engine.sidechainConnected.load());
    }
}

TEST (Meters, FrameCounterAndDisabledSidechain)
{
    Harness h (false);
    h.prepare (48000);
    const auto one = Stereo::same (std::vector<float> (255, 0.25f));
    // 255 samples complete no frame and the 256th completes one; 2560 more add ten, making 11 in
    // all.
    h.run (one, nullptr, 255);
    EXPECT_EQ (h.engine.sidechainFrameCount.load(), 0);
    h.run (Stereo::same (std::vector<float> (1, 0.25f)), nullptr, 1);
    EXPECT_EQ (h.engine.sidechainFrameCount.load(), 1);
    h.run (Stereo::same (std::vector<float> (2560, 0.25f)), nullptr, 512);
    EXPECT_EQ (h.engine.sidechainFrameCount.load(), 11) << "the counter keeps counting without a sidechain";
    EXPECT_FALSE (h.engine.sidechainConnected.load());
    EXPECT_EQ (h.engine.sidechainRms.load(), 0.0f);
    EXPECT_EQ (h.engine.sidechainSideRms.load(), 0.0f);

    h.engine.reset();
    EXPECT_EQ (h.engine.sidechainFrameCount.load(), 0);
}

TEST (Meters, DisplayAnalyserReads2048ForAFullScaleBinCentredSine)
{
    Harness h;
    h.engine.addDisplayReader(); // the display spectra are computed only while a window shows them
    h.prepare (48000);
    // This is bin 93 of a 4096-point display frame, where a full-scale sine reads 4096 / 2 = 2048.
    const int displayBin = 93;
    const auto sine = qsp::test::binSine (8192, displayBin, 4096);
    // 1023 samples stop one short of the first display frame.
    h.run (Stereo::same ({ sine.begin(), sine.begin() + 1023 }), nullptr, 512);
    EXPECT_EQ (h.engine.inputAnalyser.magnitude (displayBin), 0.0f) << "the first frame comes on the 1024th sample";
    h.run (Stereo::same ({ sine.begin() + 1023, sine.begin() + 4096 }), nullptr, 512);
    EXPECT_NEAR (h.engine.inputAnalyser.magnitude (displayBin), 2048.0f, 2048.0f * 1.0e-3f)
        << "full reading once the frame holds 4096 samples";

    // After the 1024-sample latency, the output analyser sees the same sine as the input analyser.
    h.run (Stereo::same ({ sine.begin() + 4096, sine.end() }), nullptr, 512);
    EXPECT_NEAR (h.engine.inputAnalyser.magnitude (displayBin), 2048.0f, 2048.0f * 1.0e-3f);
    EXPECT_NEAR (h.engine.outputAnalyser.magnitude (displayBin), 2048.0f, 2048.0f * 1.0e-3f)
        << "the output is the same sine, 1024 samples late";
}

// Only an open window reads the display spectra, so they are transformed only while a reader is
// registered; the rings fill all the time, so the first frame after registering is the one that
// transforms running all along would have given.
TEST (Meters, DisplaySpectraRunOnlyForAReaderAndResumeWhereAlwaysOnWouldBe)
{
    Harness always, late;
    always.engine.addDisplayReader();
    always.prepare (48000);
    late.prepare (48000);

    // Two different noise channels of 8000 samples each, with seeds 51 and 52.
    const auto in = qsp::test::Stereo { qsp::test::noise (8000, 51), qsp::test::noise (8000, 52) };
    const auto part = [&] (size_t from, size_t to)
    {
        return qsp::test::Stereo { { in.left.begin() + (long) from, in.left.begin() + (long) to },
                                   { in.right.begin() + (long) from, in.right.begin() + (long) to } };
    };
    const auto spectra = [] (const QSP::SpectralDucker& p)
    {
        std::vector<float> v;
        // Input and output magnitudes are interleaved per display bin, so one vector comparison
        // checks both analysers exactly.
        for (int k = 0; k < QSP::displayNumBins; ++k)
            v.insert (v.end(), { p.inputAnalyser.magnitude (k), p.outputAnalyser.magnitude (k) });
        return v;
    };
    const std::vector<float> silent (2 * QSP::displayNumBins, 0.0f);

    always.run (part (0, 5000), nullptr, 500);
    late.run (part (0, 5000), nullptr, 500);
    ASSERT_NE (spectra (always.engine), silent);
    EXPECT_EQ (spectra (late.engine), silent) << "no transforms without a reader";

    late.engine.addDisplayReader();
    always.run (part (5000, 5500), nullptr, 500); // crosses the display frame at sample 5120
    late.run (part (5000, 5500), nullptr, 500);
    EXPECT_EQ (spectra (late.engine), spectra (always.engine)) << "the first frame after registering";

    always.run (part (5500, 7000), nullptr, 500);
    late.run (part (5500, 7000), nullptr, 500);
    EXPECT_EQ (spectra (late.engine), spectra (always.engine));

    late.engine.removeDisplayReader();
    // No display frame falls between 7000 and 7100, since the next is at 7168, so the spectra must
    // be cleared without waiting for a frame.
    late.run (part (7000, 7100), nullptr, 100);
    EXPECT_EQ (spectra (late.engine), silent) << "a spectrum left over would greet the next window";
}

// One bad sample on the main input must stay one bad sample: it enters the spectral path as 0, and
// only the dry path passes it on, so a NaN cannot reach the output through the wet path or 0 x NaN.
TEST (NonFinite, OneBadMainSampleStaysOneSample)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (const float mix : { 0.0f, 100.0f })
        {
            SCOPED_TRACE ("bad " + std::to_string (bad) + ", mix " + std::to_string (mix));
            Harness h (true);
            h.set (ID::mix, mix);
            // A sensitivity of -70 lets the noise sidechain duck, which is checked at bin 100.
            h.set (ID::sensitivity, -70.0f);
            h.prepare (48000);

            const size_t n = 20000, t0 = 6000;
            auto main = qsp::test::Stereo { qsp::test::noise (n, 61), qsp::test::noise (n, 62) };
            const auto sc = Stereo::same (qsp::test::noise (n, 63, 0.8f));
            main.left[t0] = main.right[t0] = bad;
            const auto out = h.run (main, &sc, 480);
            ASSERT_GT (h.engine.reductionDb[100].load(), 1.0f) << "the wet path really ducks";

            // With mix 0, from sample 1440 onwards, past the mix ramp, the output must be the
            // input delayed by reportedLatency, with the bad sample reappearing at t0 plus that
            // latency; with mix 100 every sample must be finite.
            const bool dryOnly = mix < 50.0f;
            for (const auto& [x, y] : { std::pair { &main.left, &out.left }, std::pair { &main.right, &out.right } })
                for (size_t t = 1440; t < n; ++t) // after the mix ramp
                {
                    if (dryOnly && t == t0 + QSP::reportedLatency)
                        ASSERT_FALSE (std::isfinite ((*y)[t])) << "the dry path passes on what the host gave";
                    else if (dryOnly)
                        ASSERT_EQ ((*y)[t], (*x)[t - QSP::reportedLatency]) << "at " << t;
                    else
                        ASSERT_TRUE (std::isfinite ((*y)[t])) << "at " << t;
                }
        }
}

// A NaN or infinity from a host or an upstream plug-in must not leave anything stuck: once it has
// left the analysis windows, everything output or published is finite again and the bins duck again.
TEST (NonFinite, EverythingRecoversOnceTheBadSamplesHaveLeftTheWindows)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Harness h (true);
        h.engine.addDisplayReader();
        // Auto-sensitivity and the display reader are on, so the tracker and both analysers must
        // also recover.
        h.set (ID::autoSensitivity, 1.0f);
        h.prepare (48000);

        const size_t n = 48000, t0 = 10000;
        auto sc = Stereo::same (qsp::test::binSine (n, bin, 1024));
        auto main = Stereo::same (qsp::test::noise (n, 12));
        // Three bad samples from 10000 onwards, in both channels of both the main input and the
        // sidechain.
        for (size_t t = t0; t < t0 + 3; ++t)
            sc.left[t] = sc.right[t] = main.left[t] = main.right[t] = bad;

        const auto out = h.run (main, &sc, 480);

        // From t0 + 2048 + 3 onwards, the bad samples have left every analysis window, so each
        // output sample must be finite.
        for (size_t t = t0 + 2048 + 3; t < n; ++t)
            ASSERT_TRUE (std::isfinite (out.left[t]) && std::isfinite (out.right[t])) << "at " << t;

        auto& p = h.engine;
        EXPECT_TRUE (std::isfinite (p.effectiveThresholdDb.load()));
        EXPECT_TRUE (std::isfinite (p.mainInputRms.load()) && std::isfinite (p.sidechainRms.load()));
        EXPECT_GT (p.reductionDb[bin].load(), 1.0f) << "the bin ducks again";
        for (int k = 0; k < QSP::numBins; ++k)
            ASSERT_TRUE (std::isfinite (p.reductionDb[(size_t) k].load())) << "bin " << k;
        for (int k = 0; k < QSP::displayNumBins; ++k)
            ASSERT_TRUE (std::isfinite (p.inputAnalyser.magnitude (k)) && std::isfinite (p.outputAnalyser.magnitude (k)))
                << "display bin " << k;
    }
}
}
