// The frame keeps its length in time: at every rate the same tone is ducked by the same amount, and the
// output of a transparent setting is the input one frame late.
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using qsp::test::Harness;
using qsp::test::Stereo;
namespace ID = QSP::Params::ID;

std::vector<float> tone (double hz, double sampleRate, size_t n, float amplitude)
{
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / sampleRate);
    return out;
}

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

/** The reduction in dB of a tone on main (-20 dBFS) under the same tone on the sidechain (-6 dBFS), with
    the default settings but for `range`, once both have settled: the last half second of 1.5 s. */
double reductionDb (double sampleRate, double hz, std::pair<float, float> range = { 20.0f, 20000.0f })
{
    Harness h (true);
    h.set (ID::activeRangeLow, range.first);
    h.set (ID::activeRangeHigh, range.second);
    h.prepare (sampleRate);

    const auto n = (size_t) (1.5 * sampleRate);
    const auto main = Stereo::same (tone (hz, sampleRate, n, 0.1f));
    const auto sidechain = Stereo::same (tone (hz, sampleRate, n, 0.5f));
    const auto out = h.run (main, &sidechain, 512);

    const auto from = (size_t) (1.0 * sampleRate);
    return 20.0 * std::log10 (rms (main.left, from) / rms (out.left, from));
}

TEST (SampleRate, FrameKeepsItsLengthInTime)
{
    struct Case
    {
        double rate;
        int frame;
    };
    const Case cases[] {
        { 8000, 1024 },    { 44100, 1024 },   { 48000, 1024 },   { 64000, 1024 },  { 64001, 2048 },
        { 88200, 2048 },   { 96000, 2048 },   { 128000, 2048 },  { 176400, 4096 }, { 192000, 4096 },
        { 352800, 8192 },  { 384000, 8192 },  { 512000, 8192 },  { 768000, 8192 }, { 0, 1024 },
        { -48000, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto frame = QSP::FrameSize::forRate (c.rate);
        EXPECT_EQ (frame.size(), c.frame);
        EXPECT_EQ (frame.hop(), c.frame / 4);
        EXPECT_EQ (frame.bins(), c.frame / 2 + 1);
        EXPECT_EQ (frame.latency(), c.frame);
        EXPECT_EQ (frame.displaySize(), 4 * c.frame);

        QSP::SpectralDucker engine;
        engine.prepare (c.rate);
        EXPECT_EQ (engine.getLatencySamples(), c.frame);
    }
}

// A kick carving room in a bass line must work in a 96 or 192 kHz session as at 48 kHz: the reduction of
// each tone at a rate is within 1 dB of its figure at the base rate of the same family.
TEST (SampleRate, SameReductionAtEveryRate)
{
    const double rates[] { 44100, 48000, 88200, 96000, 176400, 192000 };
    const double tones[] { 60, 100, 1000, 5000 };
    std::map<std::pair<double, double>, double> table;

    for (const auto rate : rates)
        for (const auto hz : tones)
            table[{ rate, hz }] = reductionDb (rate, hz);

    for (const auto rate : rates)
        for (const auto hz : tones)
        {
            const auto base = (int) rate % 44100 == 0 ? 44100.0 : 48000.0;
            const auto reduction = table[std::make_pair (rate, hz)], atBase = table[std::make_pair (base, hz)];
            SCOPED_TRACE (std::to_string ((int) rate) + " Hz rate, " + std::to_string ((int) hz) + " Hz tone");
            EXPECT_NEAR (reduction, atBase, 1.0);
            EXPECT_GT (reduction, 20.0) << "the tone is ducked by nearly the 24 dB depth";
        }
}

TEST (SampleRate, ToneOutsideTheActiveRangeIsUntouchedAtEveryRate)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (reductionDb (rate, 5000.0, { 20.0f, 300.0f }), 0.0, 0.01);
    }
}

// With nothing to duck the output is the input exactly one frame late, at every frame size.
TEST (SampleRate, TransparentOutputIsTheInputDelayedByTheFrame)
{
    for (const auto rate : { 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        Harness h;
        h.set (ID::depth, 0.0f);
        h.prepare (rate);
        const auto latency = (size_t) h.engine.getLatencySamples();
        const auto in = Stereo { qsp::test::noise (latency * 6, 21), qsp::test::noise (latency * 6, 22) };
        const auto out = h.run (in, nullptr, 333);

        const auto expectedLeft = qsp::test::delayed (in.left, latency), expectedRight = qsp::test::delayed (in.right, latency);
        const auto d = qsp::test::maxDifference (out.left, expectedLeft);
        EXPECT_LT (d.worst, 2.0e-6f) << qsp::test::describe (d, out.left, expectedLeft);
        EXPECT_LT (qsp::test::maxDifference (out.right, expectedRight).worst, 2.0e-6f);
    }
}
}
