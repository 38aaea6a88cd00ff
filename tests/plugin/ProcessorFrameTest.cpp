/*
 * Drives the plug-in processor end to end through the test harness. Each test prepares a fresh
 * Harness at a rate and block size, runs stereo noise or constants through it in host-sized
 * blocks, with or without a sidechain, and compares the result with the input delayed by the
 * reported latency. The tests cover identity at unity bin gains, the mix and output-gain ramps,
 * the spectral parameter glide, non-finite automation, empty blocks, bus layouts, fixed host
 * answers and a non-positive sample rate. No state is shared between tests.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using qsp::test::Harness;
using qsp::test::Stereo;
namespace ID = QSP::Params::ID;

namespace
{
// One sample rate with the slice length the harness hands to each processBlock call.
struct IdentityCase
{
    double sampleRate;
    int blockSize;
};

class ProcessorIdentity : public ::testing::TestWithParam<IdentityCase> {};

// With nothing on the sidechain every gain stays 1: the output is the input one frame late (1024
// samples up to 64 kHz, the frame grows with the rate above), from the very first sample, however the
// host slices the stream.
TEST_P (ProcessorIdentity, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto [rate, blockSize] = GetParam();
    Harness h;
    h.prepare (rate, blockSize);
    const auto latency = h.processor.getLatencySamples();
    // The reported latency must be the frame size chosen for the rate, because the comparison
    // below delays the input by exactly this amount.
    EXPECT_EQ (latency, QSP::FrameSize::forRate (rate).size());

    // The two channels use different seeds, so output that mixed up left and right would fail the
    // comparison.
    const Stereo in { qsp::test::noise (20000, 1), qsp::test::noise (20000, 2) };
    // A null sidechain means nothing ducks, so every bin gain stays at 1.
    const auto out = h.run (in, nullptr, blockSize);

    for (const auto& [x, y] : { std::pair { &in.left, &out.left }, std::pair { &in.right, &out.right } })
    {
        const auto expected = h.delayed (*x);
        // Before the first full frame has passed, only transform rounding may show, and it must
        // stay below 1e-7.
        for (size_t t = 0; t < (size_t) latency; ++t)
            ASSERT_LT (std::abs ((*y)[t]), 1.0e-7f) << "only transform rounding before the latency, at " << t;
        const auto d = qsp::test::maxDifference (*y, expected);
        EXPECT_LT (d.worst, 2.0e-6f) << qsp::test::describe (d, *y, expected);
    }
}

// Block sizes run from one sample at a time, through 1000 (which does not divide the frame), to
// 4096 (larger than the 1024 frame at 44.1 and 48 kHz).
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, ProcessorIdentity,
                          ::testing::Values (IdentityCase { 44100, 1 }, IdentityCase { 44100, 64 },
                                             IdentityCase { 44100, 256 }, IdentityCase { 44100, 1000 },
                                             IdentityCase { 44100, 4096 }, IdentityCase { 48000, 1 },
                                             IdentityCase { 48000, 64 }, IdentityCase { 48000, 256 },
                                             IdentityCase { 48000, 1000 }, IdentityCase { 48000, 4096 },
                                             IdentityCase { 96000, 1 }, IdentityCase { 96000, 64 },
                                             IdentityCase { 96000, 256 }, IdentityCase { 96000, 1000 },
                                             IdentityCase { 96000, 4096 }, IdentityCase { 192000, 1 },
                                             IdentityCase { 192000, 1000 }));

// With unity bin gains the wet and dry paths carry the same delayed signal, so any mix must give
// the delayed input scaled only by the output gain.
TEST (ProcessorFrame, MixAndGainWithUnityBinGainsGiveTheDelayedInputTimesTheGain)
{
    for (const float mix : { 0.0f, 37.5f, 100.0f })
    {
        Harness h;
        h.set (ID::mix, mix);
        h.set (ID::outputGainDb, -6.0f);
        h.prepare (48000);

        const auto in = Stereo::same (qsp::test::noise (12000, 5));
        const auto out = h.run (in);
        // The gain comes from the stored raw value, not the literal. At -6 dB it is 10^(-6/20),
        // about 0.501.
        const float g = std::pow (10.0f, h.raw (ID::outputGainDb) / 20.0f);
        const auto expected = h.delayed (in.left, g);

        // After the 30 ms ramps (1440 samples) the output is the delayed input times the gain.
        const std::vector<float> tail (out.left.begin() + 1440, out.left.end());
        const std::vector<float> expectedTail (expected.begin() + 1440, expected.end());
        const auto d = qsp::test::maxDifference (tail, expectedTail);
        EXPECT_LT (d.worst, 2.0e-6f) << "mix " << mix << ": " << qsp::test::describe (d, tail, expectedTail);
    }
}

// At mix 0 the sidechain may duck as hard as it likes, and none of it may reach the output.
TEST (ProcessorFrame, MixZeroIsExactlyTheDelayedDrySignalWhateverTheSidechainDoes)
{
    Harness h (true);
    h.set (ID::mix, 0.0f);
    h.set (ID::outputGainDb, 4.5f);
    // A very low sensitivity keeps the sidechain noise far above the threshold, so reduction
    // really happens.
    h.set (ID::sensitivity, -80.0f);
    h.prepare (48000);

    const auto in = Stereo::same (qsp::test::noise (20000, 9));
    const auto sc = Stereo::same (qsp::test::noise (20000, 10, 1.0f));
    const auto out = h.run (in, &sc);
    const float g = std::pow (10.0f, h.raw (ID::outputGainDb) / 20.0f);

    // Bin 100 shows more than 1 dB of reduction, which proves the exactness check below is not
    // passing merely because nothing ducked.
    ASSERT_GT (h.processor.getEngine().reductionDb[100].load(), 1.0f) << "the sidechain must really be ducking";
    for (size_t t = 1440; t < in.size(); ++t)
        ASSERT_EQ (out.left[t], (t >= 1024 ? in.left[t - 1024] : 0.0f) * g) << "at " << t;
}

// A constant 1.0 input at mix 0 makes the output equal to the current gain once the delay has
// passed, so the ramp's end is visible sample by sample across 100-sample blocks.
TEST (ProcessorFrame, MixAndGainRampsLandOnTheirTargetsAfter1440SamplesAt48k)
{
    Harness h;
    h.set (ID::mix, 0.0f);
    h.set (ID::outputGainDb, -12.0f);
    h.prepare (48000);

    const auto in = Stereo::same (std::vector<float> (3000, 1.0f));
    const auto out = h.run (in, nullptr, 100);
    const float g = std::pow (10.0f, h.raw (ID::outputGainDb) / 20.0f);

    // Index 1438 is the 1439th sample and must still be short of g. From index 1439, the 1440th
    // sample, every sample must equal g exactly.
    EXPECT_NE (out.left[1438], g) << "still ramping on the 1439th sample";
    for (size_t t = 1439; t < in.size(); ++t)
        ASSERT_EQ (out.left[t], g) << "at " << t;
}

// The threshold does not jump to the -30 dB set before prepare. It starts at -50 dB and moves
// linearly over 1440 samples.
TEST (ProcessorFrame, SpectralValuesGlideFromThePrepareValuesAndArriveAtTheSixthFrame)
{
    Harness h;
    h.set (ID::sensitivity, -30.0f);
    h.prepare (48000);

    // Each 256-sample run of silence advances the glide by one frame's worth, and the threshold is
    // read after each run.
    const auto in = Stereo::same (std::vector<float> (256, 0.0f));
    std::vector<float> thresholds;
    for (int frame = 0; frame < 7; ++frame)
    {
        h.run (in, nullptr, 256);
        thresholds.push_back (h.processor.getEngine().effectiveThresholdDb.load());
    }

    // After 256 samples the threshold is -50 + 20*256/1440, about -46.44 dB. After 1280 samples it
    // is about -32.22 dB.
    EXPECT_NEAR (thresholds[0], -50.0f + 20.0f * 256.0f / 1440.0f, 1.0e-4f);
    EXPECT_NEAR (thresholds[4], -50.0f + 20.0f * 1280.0f / 1440.0f, 1.0e-4f);
    // 1536 samples is past 1440, and the glide must land exactly on the target, not just approach
    // it.
    EXPECT_EQ (thresholds[5], h.raw (ID::sensitivity));
    EXPECT_EQ (thresholds[6], h.raw (ID::sensitivity));
}

// A NaN or infinity in a parameter's raw value (automation a wrapper let through, a host setting values
// in-process) is no value: the block loop keeps the last finite one, for every parameter.
TEST (ProcessorFrame, NonFiniteRawValuesChangeNoSample)
{
    const auto main = Stereo { qsp::test::noise (16384, 11), qsp::test::noise (16384, 12) };
    const auto sidechain = Stereo { qsp::test::noise (16384, 13, 0.9f), qsp::test::noise (16384, 14, 0.7f) };
    // 16384 / 2048 gives 8 segments. Segments 1, 3, 5 and 7 each receive the bad value again
    // before they run.
    constexpr size_t segment = 2048;

    /** Runs the material in segments; before each odd one the raw value of `id` (if any) becomes `value`. */
    const auto render = [&] (const juce::String& id, float value)
    {
        // Each render starts from a freshly prepared harness, so the reference and the poisoned
        // runs begin in the same state.
        Harness h (true);
        h.prepare (48000, 512);
        Stereo out;
        for (size_t start = 0, index = 0; start < main.size(); start += segment, ++index)
        {
            if (id.isNotEmpty() && index % 2 == 1)
                h.processor.getParameterTree().getRawParameterValue (id)->store (value);

            const auto slice = [&, start] (const Stereo& s)
            {
                // The end is clamped to the material length in case the last segment is short.
                const auto end = std::min (s.size(), start + segment);
                return Stereo { { s.left.begin() + (long) start, s.left.begin() + (long) end },
                                { s.right.begin() + (long) start, s.right.begin() + (long) end } };
            };
            const auto sidechainSlice = slice (sidechain);
            const auto part = h.run (slice (main), &sidechainSlice, 512);
            out.left.insert (out.left.end(), part.left.begin(), part.left.end());
            out.right.insert (out.right.end(), part.right.begin(), part.right.end());
        }
        return out;
    };

    // An empty id stores nothing, which gives the clean reference output.
    const auto expected = render ({}, 0.0f);
    const auto inf = std::numeric_limits<float>::infinity();

    // 11 parameters times NaN, +inf and -inf make 33 renders, each compared against the one
    // reference.
    for (const auto& id : { ID::sensitivity, ID::depth, ID::attackMs, ID::releaseMs, ID::autoSensitivity,
                            ID::autoRelease, ID::activeRangeLow, ID::activeRangeHigh, ID::mix,
                            ID::stereoSidechainMode, ID::outputGainDb })
    {
        for (const auto value : { std::numeric_limits<float>::quiet_NaN(), inf, -inf })
        {
            const auto out = render (id, value);
            // A non-finite sample anywhere in either channel fails, apart from any difference in
            // value.
            for (const auto* channel : { &out.left, &out.right })
                EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float x) { return std::isfinite (x); }))
                    << id << " = " << value;

            const auto d = qsp::test::maxDifference (out.left, expected.left);
            EXPECT_LE (d.worst, 1.0e-6f) << id << " = " << value << ": " << qsp::test::describe (d, out.left, expected.left);
            EXPECT_LE (qsp::test::maxDifference (out.right, expected.right).worst, 1.0e-6f) << id << " = " << value;
        }
    }
}

TEST (ProcessorFrame, AnEmptyBlockChangesNothing)
{
    // Two identical harnesses receive identical material, and only `a` gets the empty block in
    // between.
    Harness a (true), b (true);
    a.prepare (48000);
    b.prepare (48000);

    const auto in = Stereo::same (qsp::test::noise (3000, 4));
    const auto sc = Stereo::same (qsp::test::noise (3000, 6));
    a.run (in, &sc, 300);
    b.run (in, &sc, 300);

    const float rmsBefore = a.processor.getEngine().mainInputRms.load();
    const int framesBefore = a.processor.getEngine().sidechainFrameCount.load();
    // The buffer has four channels and zero samples: a block of the full main-plus-sidechain width
    // with no audio.
    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer midi;
    a.processor.processBlock (empty, midi);
    EXPECT_EQ (a.processor.getEngine().mainInputRms.load(), rmsBefore);
    EXPECT_EQ (a.processor.getEngine().sidechainFrameCount.load(), framesBefore);

    // Equal output afterwards shows the empty block left no trace in the internal state.
    EXPECT_EQ (a.run (in, &sc, 300).left, b.run (in, &sc, 300).left);
}

TEST (ProcessorFrame, BusLayoutsAcceptedAndRefused)
{
    QSP::PluginProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; std::optional<Set> sidechain; bool supported; };
    // Only stereo in and stereo out are accepted, with the sidechain bus absent, disabled or
    // stereo.
    const std::vector<Case> cases {
        { Set::stereo(), Set::stereo(), std::nullopt, true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::mono(), Set::mono(), std::nullopt, false },
        { Set::create5point1(), Set::create5point1(), std::nullopt, false },
        { Set::stereo(), Set::stereo(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // When present, the sidechain is the second input bus.
        if (c.sidechain)
            layout.inputBuses.add (*c.sidechain);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " / " << c.out.getDescription() << " / "
            << (c.sidechain ? c.sidechain->getDescription() : juce::String ("no sidechain bus"));
    }
}

TEST (ProcessorFrame, FixedAnswersToTheHost)
{
    QSP::PluginProcessor p;
    EXPECT_EQ (p.getName(), "Velmora Quellspan");
    // The latency is 1024 even before any prepare.
    EXPECT_EQ (p.getLatencySamples(), 1024);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // There is a single fixed program. Selecting or renaming one changes nothing, and every index,
    // in range or not, is named "Init".
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Init");
    EXPECT_EQ (p.getProgramName (7), "Init");

    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    // The sidechain bus exists but starts disabled.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

TEST (ProcessorFrame, ANonPositiveSampleRateRunsAt48k)
{
    Harness h;
    // A rate of 0 falls back to 48 kHz, after which the output is the plain one-frame delay.
    h.prepare (0.0);
    EXPECT_EQ (h.processor.getEngine().currentSampleRate.load(), 48000.0);

    const auto in = Stereo::same (qsp::test::noise (4000, 8));
    const auto out = h.run (in);
    const auto expected = h.delayed (in.left);
    EXPECT_LT (qsp::test::maxDifference (out.left, expected).worst, 2.0e-6f);
}
}
