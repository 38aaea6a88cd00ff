// The listen switch: "Removed" plays what the ducking takes away, so that it and "Output" sum to the dry
// signal; switching crossfades; bad input behaves as it does for the output.
#include "EngineHarness.h"

#include <gtest/gtest.h>

namespace
{
using qsp::test::Harness;
using qsp::test::Stereo;
namespace ID = QSP::Params::ID;

constexpr double rate = 48000.0;
constexpr size_t glide = 1440; // the 30 ms every setting glides over from the defaults after prepare

/** Noise on main over a kick-like sidechain of noise bursts: every bin ducks some of the time. */
struct Material
{
    Stereo main, sidechain;
};

Material material (size_t n)
{
    Material m { { qsp::test::noise (n, 61, 0.4f), qsp::test::noise (n, 62, 0.3f) },
                 { qsp::test::noise (n, 63, 0.9f), qsp::test::noise (n, 64, 0.6f) } };
    for (size_t t = 0; t < n; ++t)
    {
        const float gate = (t / 3000) % 2 == 0 ? 1.0f : 0.01f;
        m.sidechain.left[t] *= gate;
        m.sidechain.right[t] *= gate;
    }
    return m;
}

struct Settings
{
    const char* name;
    float mix;
    float mode;
    bool autoSensitivity;
};

Stereo render (const Settings& s, float listen, const Material& m, float outputGainDb = -4.5f, int blockSize = 480)
{
    Harness h (true);
    h.set (ID::mix, s.mix);
    h.set (ID::stereoSidechainMode, s.mode);
    h.set (ID::autoSensitivity, s.autoSensitivity ? 1.0f : 0.0f);
    h.set (ID::outputGainDb, outputGainDb);
    h.set (ID::listen, listen);
    h.prepare (rate);
    return h.run (m.main, &m.sidechain, blockSize);
}

TEST (Listen, OutputAndRemovedSumToTheDelayedDrySignalTimesTheGain)
{
    const Settings setups[] {
        { "dry", 0.0f, 0.0f, false },          { "half, stereo", 50.0f, 0.0f, false }, { "wet, stereo", 100.0f, 0.0f, false },
        { "wet, max", 100.0f, 1.0f, false },   { "half, side", 50.0f, 2.0f, false },   { "wet, auto", 100.0f, 0.0f, true },
        { "half, max, auto", 50.0f, 1.0f, true },
    };
    const auto m = material (24000);
    const float gain = std::pow (10.0f, -4.5f / 20.0f);

    for (const auto& s : setups)
    {
        SCOPED_TRACE (s.name);
        const auto output = render (s, 0.0f, m), removed = render (s, 1.0f, m);
        const auto dry = qsp::test::delayed (m.main.left, QSP::reportedLatency, gain);

        float worst = 0.0f, removedPeak = 0.0f;
        for (size_t t = glide; t < dry.size(); ++t)
        {
            worst = std::max (worst, std::abs (output.left[t] + removed.left[t] - dry[t]));
            removedPeak = std::max (removedPeak, std::abs (removed.left[t]));
        }
        EXPECT_LT (worst, 1.0e-6f);
        if (s.mix > 0.0f)
        {
            EXPECT_GT (removedPeak, 0.05f) << "the ducking removed something to listen to";
        }
        else
        {
            EXPECT_EQ (removedPeak, 0.0f) << "a dry mix removes nothing";
        }
    }
}

// A switch while the stream runs glides over 30 ms: no sample steps further than either signal does on
// its own plus the crossfade's share of their difference, where a hard switch would jump by that whole
// difference at once.
TEST (Listen, SwitchingMidStreamCrossfades)
{
    // A 100 Hz tone steps little from sample to sample, while what is removed of it differs from the
    // output by much more.
    const Settings wet { "wet", 100.0f, 0.0f, false };
    auto m = material (24000);
    for (size_t t = 0; t < m.main.size(); ++t)
        m.main.left[t] = m.main.right[t] = 0.5f * (float) std::cos (2.0 * M_PI * 100.0 * (double) t / rate); // at a peak where it switches
    const auto output = render (wet, 0.0f, m, 0.0f), removed = render (wet, 1.0f, m, 0.0f);

    Harness h (true);
    h.prepare (rate);
    Stereo switched { std::vector<float> (m.main.size()), std::vector<float> (m.main.size()) };
    const size_t switchAt = 13440, blockSize = 480; // while the sidechain ducks the tone, at its peak
    for (size_t start = 0; start < m.main.size(); start += blockSize)
    {
        if (start == switchAt)
            h.set (ID::listen, 1.0f);
        std::copy_n (m.main.left.begin() + (long) start, blockSize, switched.left.begin() + (long) start);
        std::copy_n (m.main.right.begin() + (long) start, blockSize, switched.right.begin() + (long) start);
        h.processBlock (switched.left.data() + start, switched.right.data() + start, m.sidechain.left.data() + start,
                        m.sidechain.right.data() + start, (int) blockSize);
    }

    float ownSteps = 0.0f, difference = 0.0f, switchedSteps = 0.0f;
    for (size_t t = switchAt; t < switchAt + glide + 1; ++t)
    {
        ownSteps = std::max ({ ownSteps, std::abs (output.left[t] - output.left[t - 1]), std::abs (removed.left[t] - removed.left[t - 1]) });
        difference = std::max (difference, std::abs (removed.left[t] - output.left[t]));
        switchedSteps = std::max (switchedSteps, std::abs (switched.left[t] - switched.left[t - 1]));
    }
    EXPECT_GT (difference, 20.0f * ownSteps) << "a hard switch would stand out";
    EXPECT_LE (switchedSteps, ownSteps + 2.0f * difference / (float) glide);

    const auto before = qsp::test::maxDifference ({ switched.left.begin(), switched.left.begin() + (long) switchAt },
                                                  { output.left.begin(), output.left.begin() + (long) switchAt });
    EXPECT_EQ (before.worst, 0.0f) << "the output until the switch";
    const auto after = qsp::test::maxDifference ({ switched.left.begin() + (long) (switchAt + glide), switched.left.end() },
                                                 { removed.left.begin() + (long) (switchAt + glide), removed.left.end() });
    EXPECT_LT (after.worst, 1.0e-6f) << "what was removed once the glide is over";
}

// A NaN from the host leaves "Removed" where it leaves "Output": kept out at full wet, passed on as the
// one bad sample it is where the dry signal is mixed in. Silence removes nothing.
TEST (Listen, BadSamplesAndSilenceBehaveAsForTheOutput)
{
    for (const float mix : { 100.0f, 50.0f })
    {
        SCOPED_TRACE (mix);
        const Settings s { "nan", mix, 0.0f, false };
        auto m = material (12000);
        m.main.left[5000] = std::numeric_limits<float>::quiet_NaN();
        m.main.right[5001] = std::numeric_limits<float>::infinity();
        const auto output = render (s, 0.0f, m), removed = render (s, 1.0f, m);

        for (size_t t = 0; t < output.size(); ++t)
        {
            ASSERT_EQ (std::isfinite (output.left[t]), std::isfinite (removed.left[t])) << "at " << t;
            ASSERT_EQ (std::isfinite (output.right[t]), std::isfinite (removed.right[t])) << "at " << t;
        }
    }

    const Settings wet { "silence", 100.0f, 0.0f, false };
    Material silence { Stereo::same (std::vector<float> (9000, 0.0f)), Stereo::same (qsp::test::noise (9000, 5)) };
    const auto removed = render (wet, 1.0f, silence);
    EXPECT_EQ (qsp::test::maxDifference (removed.left, silence.main.left).worst, 0.0f);
}
}
