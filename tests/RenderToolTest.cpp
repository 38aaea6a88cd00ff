// quellspan-render end to end: every test runs the built executable on files it wrote, and checks
// the files, the report and the picture that come back.
#include "DemoMaterial.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <numeric>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace ID = QSP::Params::ID;
using Channels = std::vector<std::vector<float>>;

// The sample rate for every file the tests write, for the in-process renders, and for the bin
// frequencies in bandEnergy, so bandEnergy is only meaningful for signals at this rate.
constexpr double rate = 48000.0;
// The trim offset: renderInProcess takes output sample i of a block starting at `start` as input
// sample start + i - latency, and runs latency extra samples so the delayed tail comes out.
constexpr int latency = QSP::reportedLatency;

// The processor glides from its prepare values to the parameters' over 30 ms (1440 samples at
// 48 kHz) from the first processed sample; with the latency trimmed that ends at input sample 416.
constexpr size_t glideEnd = 1440 - latency;

// A sample rate of 0 with no channels is what a failed read returns, so size checks on it fail
// rather than crash.
struct Audio
{
    double sampleRate = 0;
    Channels channels;

    // All channels have the same length, because readWav sizes every one from the header's length.
    size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};

// A failing ASSERT here returns from writeWav only, not from the calling test. The frame count
// comes from the first channel, so every channel must be at least that long.
void writeWav (const juce::File& file, const Channels& channels, double sampleRate = rate, int bits = 32)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    // The writer gets the raw stream pointer; the stream is released below only once the writer
    // exists, so on failure the unique_ptr still deletes it and ownership never passes twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels.front().size()));
}

Audio readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // Passing true lets the format delete the stream when opening fails; once it succeeds the
    // reader owns the stream.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    // Channel count and length come from the file's header, so a mono file reads back as one
    // channel.
    Audio audio { reader->sampleRate, Channels (reader->numChannels, std::vector<float> ((size_t) reader->lengthInSamples)) };
    std::vector<float*> pointers;
    for (auto& c : audio.channels)
        pointers.push_back (c.data());
    // The whole file is read in one call, with the length narrowed to int.
    reader->read (pointers.data(), (int) pointers.size(), 0, (int) reader->lengthInSamples);
    return audio;
}

std::vector<float> silence (size_t n) { return std::vector<float> (n, 0.0f); }

std::vector<float> concatenate (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Pads with zeros or cuts, so n is always the result's length.
std::vector<float> resized (std::vector<float> x, size_t n)
{
    x.resize (n, 0.0f);
    return x;
}

/** Kicks from the demo material, starting after `leadIn` samples of silence. */
std::vector<float> kicks (size_t n, size_t leadIn = 0)
{
    // The lead-in zeros come before the pattern, then the whole is fitted to n, cutting the
    // pattern if it runs past.
    return resized (concatenate (silence (leadIn), QSP::Demo::kickPattern (rate)), n);
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// On a failed start the run keeps exit code -1, so every exit-code expectation fails with an empty
// output.
ToolRun runTool (const juce::StringArray& args)
{
    juce::StringArray command { QSP_RENDER_TOOL };
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    ToolRun run;
    // All output is drained before waiting, so the child cannot stall on a full pipe while the
    // test waits for it to finish.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    run.exitCode = (int) process.getExitCode();
    return run;
}

/** A fresh folder per test, removed afterwards. */
class RenderTool : public ::testing::Test
{
protected:
    // A fatal failure here stops the test before any file is written.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Every file a test uses lives in its own folder, so tests cannot see each other's files.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Every file in the folder, hidden ones included (where temporary files would hide). */
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Not recursive; the sort (case-sensitive) lets two listings be compared as equal
        // regardless of the order the system returns.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    /** Renders in.wav (and sc.wav when given) to out.wav as 32-bit float, plus `extra` arguments. */
    Audio render (const Channels& main, const Channels* sidechain, const juce::StringArray& extra,
                  double sampleRate = rate)
    {
        // in.wav and out.wav are overwritten on each call, so a test may render several times in
        // its folder.
        writeWav (file ("in.wav"), main, sampleRate);
        juce::StringArray args { "--main", file ("in.wav").getFullPathName(), "--out", file ("out.wav").getFullPathName(),
                                 "--bit-depth", "32f", "--quiet" };
        if (sidechain != nullptr)
        {
            writeWav (file ("sc.wav"), *sidechain, sampleRate);
            args.addArray ({ "--sidechain", file ("sc.wav").getFullPathName() });
        }
        args.addArray (extra);

        const auto run = runTool (args);
        // A non-zero exit is reported with the tool's output, but the file is still read and
        // returned.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readWav (file ("out.wav"));
    }

    juce::var renderReport (const Channels& main, const Channels* sidechain, juce::StringArray extra)
    {
        // Appends --report to the caller's extras; out.wav is also left for the caller to read.
        extra.addArray ({ "--report", file ("report.json").getFullPathName() });
        render (main, sidechain, extra);
        return juce::JSON::parse (file ("report.json"));
    }

    // Picked when the fixture is constructed: a name not yet taken in the temporary folder,
    // created in SetUp.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quellspan-render-test", "");
};

void expectSame (const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                 const std::string& what)
{
    // ASSERT only leaves this helper; a tolerance of 0 demands identical samples.
    ASSERT_EQ (actual.size(), expected.size()) << what;
    const auto d = qsp::test::maxDifference (actual, expected);
    EXPECT_LE (d.worst, tolerance) << what << ": " << qsp::test::describe (d, actual, expected);
}

// Half-open: samples from `from` up to, not including, `to`.
std::vector<float> slice (const std::vector<float>& x, size_t from, size_t to)
{
    return { x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) to };
}

//==============================================================================
// The processor in this process, driven like the renderer drives it, for comparisons.

/** Accepts a one-channel sidechain bus, which the plug-in refuses, to run the processor's own rule
    for it (the detector is the single channel, whatever the mode). */
class OneChannelSidechainProcessor : public VelmoraQuellspanProcessor
{
public:
    // Only a mono second input bus is rewritten as stereo for the base check; every other layout
    // is judged as given.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        auto asStereo = layouts;
        if (asStereo.inputBuses.size() > 1 && asStereo.getChannelSet (true, 1) == juce::AudioChannelSet::mono())
            asStereo.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        return VelmoraQuellspanProcessor::isBusesLayoutSupported (asStereo);
    }
};

// One frame per change of the processor's frame counter seen after a block, read as the published
// per-bin reductions.
struct Reference
{
    Channels output; // latency trimmed, as long as the input
    std::vector<std::array<float, QSP::numBins>> frames;
    int lastFrameNumber = 0;
};

void setParameter (VelmoraQuellspanProcessor& p, const juce::String& id, float value)
{
    // The plain value is mapped into the parameter's 0 to 1 range; for the mode choice the index
    // is passed as a float.
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Sets the sidechain bus to disabled or to the canonical set for its channel count (1 gives mono,
// 2 stereo), prepares offline, then feeds blocks as the renderer does.
Reference renderInProcess (VelmoraQuellspanProcessor& p, const Channels& main, const Channels* sidechain, int blockSize)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = sidechain == nullptr ? juce::AudioChannelSet::disabled()
                                                              : juce::AudioChannelSet::canonicalChannelSet ((int) sidechain->size());
    EXPECT_TRUE (p.setBusesLayout (layout));
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    const auto n = (int64_t) main.front().size();
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Reference ref { Channels (main.size(), std::vector<float> ((size_t) n)), {}, 0 };
    int lastCount = 0;

    for (int64_t start = 0; start < n + latency; start += blockSize)
    {
        // The last block may be short: with blocks of 512 and n + latency = 1300, the blocks are
        // 512, 512 and 276.
        const int len = (int) std::min<int64_t> (blockSize, n + latency - start);
        // Input samples left for this block, clamped to 0 once start passes n; the rest of the
        // block stays silent from clear().
        const int fromFile = (int) std::clamp<int64_t> (n - start, 0, len);
        buffer.setSize (channels, len, false, false, true);
        buffer.clear();

        // Both main channels are always filled; a mono main is copied into both, via the index
        // clamped to its last channel.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, main[std::min ((size_t) c, main.size() - 1)].data() + start, fromFile);

        if (sidechain != nullptr)
        {
            // Goes negative once the sidechain is shorter than start; the loop's sc > 0 then
            // copies nothing and the bus stays silent.
            const auto sc = std::min<int64_t> (len, (int64_t) sidechain->front().size() - start);
            // Where bus 1's first channel sits in the shared process buffer, after the main
            // channels.
            const int first = p.getChannelIndexInProcessBlockBuffer (true, 1, 0);
            for (size_t c = 0; c < sidechain->size() && sc > 0; ++c)
                buffer.copyFrom (first + (int) c, 0, (*sidechain)[c].data() + start, (int) sc);
        }

        p.processBlock (buffer, midi);

        // Only as many channels as the main input are kept; samples of the latency region before
        // time 0 are dropped.
        for (size_t c = 0; c < main.size(); ++c)
            for (int i = 0; i < len; ++i)
                if (const auto t = start + i - latency; t >= 0 && t < n)
                    ref.output[c][(size_t) t] = buffer.getSample ((int) c, i);

        // Read after each block, so when a block spans several frames only the reductions after
        // the last are captured; frames finishing in the latency tail (start >= n) are not
        // captured.
        const int count = p.sidechainFrameCount.load();
        if (count != lastCount && start < n)
        {
            std::array<float, QSP::numBins> frame;
            for (size_t k = 0; k < frame.size(); ++k)
                frame[k] = p.reductionDb[k].load();
            ref.frames.push_back (frame);
            ref.lastFrameNumber = count;
        }
        // Updated even in the tail, so a frame first seen there is never captured later.
        lastCount = count;
    }

    return ref;
}

//==============================================================================
// Energy in a frequency band, from one long transform of the whole signal.

double bandEnergy (const std::vector<float>& x, double lowHz, double highHz)
{
    // The signal is zero-padded to the next power of two: 96000 samples give order 17, size
    // 131072, about 0.37 Hz per bin at 48 kHz.
    const int order = (int) std::ceil (std::log2 ((double) x.size()));
    const size_t size = size_t { 1 } << order;
    // Twice the transform size, the room JUCE's frequency-only transform needs.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

    double sum = 0.0;
    // Bins 0 to size/2 are the non-negative frequencies; the band is half-open, low edge included.
    for (size_t k = 0; k <= size / 2; ++k)
    {
        const double hz = (double) k * rate / (double) size;
        if (hz >= lowHz && hz < highHz)
            sum += (double) data[k] * data[k];
    }
    return sum;
}

// A ratio of energies, hence 10 log10: a quarter of the energy gives about -6 dB. A zero `before`
// gives no finite value.
double decibelChange (double before, double after) { return 10.0 * std::log10 (after / before); }

//==============================================================================

TEST_F (RenderTool, MixZeroRendersTheInputExactlyWhileTheSidechainDucks)
{
    // The kicks start after 4800 samples (100 ms), well after the 30 ms glide, so nothing ducks
    // while the glide is checked.
    const size_t n = 96000;
    const Channels main { qsp::test::noise (n, 1), qsp::test::noise (n, 2) };
    const Channels sc { kicks (n, 4800), kicks (n, 4800) };

    // Only mix is changed; the sidechain still drives the detector.
    const auto out = render (main, &sc, { "--set", "mix=0" });

    ASSERT_EQ (out.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        // During the 30 ms glide from 100 % mix the wet path (the input, rebuilt to float rounding,
        // as the kicks only start later) still contributes; after it, the dry path alone.
        expectSame (slice (out.channels[c], 0, glideEnd), slice (main[c], 0, glideEnd), 1.0e-5f, "glide");
        // Zero tolerance: after the glide the dry path must be the input sample for sample.
        expectSame (slice (out.channels[c], glideEnd, n), slice (main[c], glideEnd, n), 0.0f, "after the glide");
    }

    // The same render at full mix does duck, so the exactness above is the mix at work.
    const auto ducked = render (main, &sc, {});
    // The threshold of 0.1 asks for a clearly audible difference, not float rounding.
    EXPECT_GT (qsp::test::maxDifference (ducked.channels[0], main[0]).worst, 0.1f);
}

TEST_F (RenderTool, KickToBassTightDucksTheLowsAndLeavesTheBandAbove500HzAlone)
{
    // The bass and the kicks need not be the same length; the tool fits the sidechain to the main,
    // and the output has the main's length.
    const auto bass = QSP::Demo::bassLine (rate);
    const auto kick = QSP::Demo::kickPattern (rate);
    const Channels main { bass, bass };
    const Channels sc { kick, kick };

    // This preset sets activeRangeHigh to 300 Hz, as the settings test checks, hence the bands
    // below.
    const auto out = render (main, &sc, { "--preset", "Kick to Bass - Tight" });
    ASSERT_EQ (out.length(), bass.size());

    // 300 to 500 Hz is left out of both sums, so the band edge's transition is judged by neither.
    const double lowChange = decibelChange (bandEnergy (bass, 0.0, 300.0), bandEnergy (out.channels[0], 0.0, 300.0));
    const double highChange = decibelChange (bandEnergy (bass, 500.0, 24000.0), bandEnergy (out.channels[0], 500.0, 24000.0));

    EXPECT_LT (lowChange, -6.0) << "energy under 300 Hz";
    // Within 0.1 dB: ducking below 300 Hz must not leak into the band above 500 Hz.
    EXPECT_NEAR (highChange, 0.0, 0.1) << "energy above 500 Hz";
}

TEST_F (RenderTool, LatencyTrimLinesTheOutputUpWithTheInputAtEveryBlockSize)
{
    // An odd length, so the last block is a partial one. No sidechain: nothing is ducked and the
    // wet path gives back the input, delayed by the latency, to float rounding.
    const size_t n = 48000 + 37;
    const Channels main { qsp::test::noise (n, 3), qsp::test::noise (n, 4) };

    struct Case { int blockSize; bool trim; };
    // Sizes 255, 256 and 1 probe the edge around a 256-sample boundary; the untrimmed cases check
    // the other alignment.
    const Case cases[] { { 1, true }, { 255, true }, { 256, true }, { 512, true }, { 1000, true }, { 4096, true },
                         { 1, false }, { 512, false }, { 1000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block size " + std::to_string (c.blockSize) + (c.trim ? ", trimmed" : ", not trimmed"));
        const auto out = render (main, nullptr, { "--block-size", juce::String (c.blockSize),
                                                  c.trim ? "--trim-latency" : "--no-trim-latency" });
        ASSERT_EQ (out.channels.size(), 2u);
        // The output has the input's length whether or not the latency is trimmed.
        ASSERT_EQ (out.length(), n);

        // Untrimmed, output sample latency + t is input sample t and the first latency samples are
        // silence.
        const size_t offset = c.trim ? 0 : (size_t) latency;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            expectSame (slice (out.channels[ch], offset, n), slice (main[ch], 0, n - offset), 1.0e-5f, "aligned");
            if (! c.trim)
                expectSame (slice (out.channels[ch], 0, offset), silence (offset), 1.0e-6f, "latency at the start");
        }
    }
}

TEST_F (RenderTool, MonoMainRoundTripsAsMonoAtItsOwnSampleRate)
{
    const size_t n = 44100;
    const Channels main { qsp::test::noise (n, 5) };

    // The rate argument writes in.wav at 44.1 kHz; the tool must keep it rather than resample.
    const auto out = render (main, nullptr, { "--set", "mix=0" }, 44100.0);

    ASSERT_EQ (out.channels.size(), 1u);
    EXPECT_EQ (out.sampleRate, 44100.0);
    // At 44.1 kHz the glide is 1323 samples, so it ends 299 samples into the input.
    expectSame (slice (out.channels[0], 299, n), slice (main[0], 299, n), 0.0f, "mono");
}

TEST_F (RenderTool, AiffAndFlacInputsRenderLikeTheSameWav)
{
    const size_t n = 24000;
    const Channels main { qsp::test::noise (n, 15), qsp::test::noise (n, 16) };
    const Channels sc { kicks (n), kicks (n) };

    // 24-bit in every format, so all three hold exactly the same samples.
    writeWav (file ("sc.wav"), sc, rate, 24);
    // The inner scope destroys the writer, flushing and closing the file, before the tool reads
    // it.
    const auto renderFrom = [&] (juce::AudioFormat&& format, const juce::String& name)
    {
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file (name));
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            EXPECT_NE (writer, nullptr) << name;
            // A format that cannot make a writer yields an empty result, which the channel-count
            // assertion then catches.
            if (writer == nullptr)
                return Audio {};
            stream.release();
            const float* channels[] = { main[0].data(), main[1].data() };
            writer->writeFromFloatArrays (channels, 2, (int) n);
        }

        // No --quiet here; the output is shown only on failure.
        const auto run = runTool ({ "--main", file (name).getFullPathName(), "--sidechain", file ("sc.wav").getFullPathName(),
                                    "--out", file ("out.wav").getFullPathName(), "--bit-depth", "32f" });
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
        return readWav (file ("out.wav"));
    };

    const auto fromWav = renderFrom (juce::WavAudioFormat(), "in.wav");
    ASSERT_EQ (fromWav.length(), n);

    // Both renders run while the list is built, before the loop; AIFF and FLAC results are
    // compared against the WAV one.
    for (const auto& [audio, name] : { std::pair { renderFrom (juce::AiffAudioFormat(), "in.aiff"), "AIFF" },
                                       std::pair { renderFrom (juce::FlacAudioFormat(), "in.flac"), "FLAC" } })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (audio.channels.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
            expectSame (audio.channels[c], fromWav.channels[c], 0.0f, "same as from WAV");
    }
}

TEST_F (RenderTool, MonoSidechainDucksByTheProcessorsOneChannelRuleInEveryMode)
{
    const size_t n = 48000;
    const Channels main { qsp::test::noise (n, 6), qsp::test::noise (n, 7) };
    // One sidechain channel, which the plug-in itself refuses but the tool accepts.
    const Channels sc { kicks (n) };

    // The indices follow the mode order that "stereoSidechainMode=1" selects as Max in the
    // settings test.
    for (const auto& [mode, index] : { std::pair { "Stereo", 0 }, std::pair { "Max", 1 }, std::pair { "Side", 2 } })
    {
        SCOPED_TRACE (mode);
        const auto out = render (main, &sc, { "--set", juce::String ("stereoSidechainMode=") + mode });

        OneChannelSidechainProcessor reference;
        setParameter (reference, ID::stereoSidechainMode, (float) index);
        // Exact agreement is required with an in-process render in 512-sample blocks through the
        // subclass that accepts a mono bus.
        const auto expected = renderInProcess (reference, main, &sc, 512);

        for (size_t c = 0; c < 2; ++c)
            expectSame (out.channels[c], expected.output[c], 0.0f, "against a one-channel sidechain");
        // Guards against the render passing because nothing ducked at all.
        EXPECT_GT (qsp::test::maxDifference (out.channels[0], main[0]).worst, 0.1f) << "the kicks duck";
    }
}

TEST_F (RenderTool, ASidechainOfAnotherLengthIsPaddedWithSilenceOrCut)
{
    const size_t n = 48000;
    const Channels main { qsp::test::noise (n, 8), qsp::test::noise (n, 9) };
    // 24000 samples of kicks, half the main's length.
    const auto beat = kicks (24000);

    struct Case { const char* name; std::vector<float> given, equivalent; };
    // A shorter sidechain must act as if padded with zeros to the main's length, a longer one as
    // if cut to it.
    const Case cases[] { { "shorter", beat, resized (beat, n) },
                         { "longer", kicks (3 * n), kicks (n) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Channels given { c.given, c.given }, equivalent { c.equivalent, c.equivalent };
        const auto out = render (main, &given, {});
        // Both renders are compared to each other, not to a fixed result, so only the fitting is
        // tested.
        const auto expected = render (main, &equivalent, {});

        ASSERT_EQ (out.length(), n);
        for (size_t ch = 0; ch < 2; ++ch)
            expectSame (out.channels[ch], expected.channels[ch], 0.0f, "same as the fitted sidechain");
    }
}

TEST_F (RenderTool, SettingsApplyPresetThenEachSetInOrderSnappedToTheParameterSteps)
{
    // The preset goes where the tool looks for user presets; --preset finds it by its file name
    // without the extension.
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Velmora/Quellspan/Presets");
    ASSERT_TRUE (presetFolder.createDirectory());
    ASSERT_TRUE (presetFolder.getChildFile ("My Bass.velmorapreset").replaceWithText (
        "<PARAMETERS><PARAM id=\"depth\" value=\"7.5\"/><PARAM id=\"activeRangeHigh\" value=\"250\"/></PARAMETERS>"));

    struct Case
    {
        juce::StringArray args;
        std::vector<std::pair<const char*, juce::var>> expected;
    };

    // Read with the expectations: the preset applies before every --set whatever the argument
    // order, the last --set of a parameter wins, values snap to the parameter steps (12.34 to
    // 12.3, 99.6 to 100, 40.4 to 40), and switch and mode values are read without regard to case.
    const Case cases[] {
        { {}, { { "depth", 24.0 }, { "activeRangeHigh", 20000.0 }, { "stereoSidechainMode", "Stereo" } } },
        { { "--preset", "Kick to Bass - Tight" },
          { { "sensitivity", -55.0 }, { "depth", 18.0 }, { "attack", 2.0 }, { "release", 60.0 }, { "activeRangeHigh", 300.0 } } },
        { { "--set", "depth=12", "--preset", "Kick to Bass - Tight" }, { { "depth", 12.0 }, { "activeRangeHigh", 300.0 } } },
        { { "--preset", "Kick to Bass - Heavy" }, { { "autoRelease", true }, { "stereoSidechainMode", "Max" } } },
        { { "--preset", "My Bass" }, { { "depth", 7.5 }, { "activeRangeHigh", 250.0 }, { "sensitivity", -50.0 } } },
        { { "--set", "depth=12.34", "--set", "release=99.6", "--set", "activeRangeLow=40.4" },
          { { "depth", 12.3 }, { "release", 100.0 }, { "activeRangeLow", 40.0 } } },
        { { "--set", "depth=10", "--set", "depth=20" }, { { "depth", 20.0 } } },
        { { "--set", "autoRelease=on", "--set", "autoSensitivity=1" }, { { "autoRelease", true }, { "autoSensitivity", true } } },
        { { "--preset", "Mix Glue - Auto Adapt", "--set", "autoRelease=false", "--set", "autoSensitivity=OFF" },
          { { "autoRelease", false }, { "autoSensitivity", false } } },
        { { "--set", "stereoSidechainMode=side" }, { { "stereoSidechainMode", "Side" } } },
        { { "--set", "stereoSidechainMode=1" }, { { "stereoSidechainMode", "Max" } } },
    };

    // 100 ms of silence: only the report's settings matter here.
    const Channels main { silence (4800), silence (4800) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto report = renderReport (main, nullptr, c.args);
        const auto settings = report["settings"];
        // Eleven entries, one per parameter named in the unknown-parameter message below.
        EXPECT_EQ (settings.getDynamicObject()->getProperties().size(), 11);

        for (const auto& [id, value] : c.expected)
        {
            // Strings and booleans must match exactly; numbers within 1e-4.
            if (value.isString() || value.isBool())
                EXPECT_EQ (settings[id], value) << id;
            else
                EXPECT_NEAR ((double) settings[id], (double) value, 1.0e-4) << id;
        }
    }
}

TEST_F (RenderTool, ReportAgreesWithWhatTheProcessorPublished)
{
    // Four seconds, so the report has many frames to summarise.
    const size_t n = 4 * 48000;
    const auto bass = resized (QSP::Demo::bassLine (rate), n);
    const Channels main { bass, bass };
    const Channels sc { kicks (n), kicks (n) };

    for (const int blockSize : { 256, 512, 1000 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        const auto report = renderReport (main, &sc, { "--preset", "Kick to Bass - Tight",
                                                       "--block-size", juce::String (blockSize) });
        const auto output = readWav (file ("out.wav"));

        VelmoraQuellspanProcessor processor;
        // The same values as the "Kick to Bass - Tight" preset in the settings test, so the
        // in-process render matches the tool's.
        for (const auto& [id, value] : { std::pair { ID::sensitivity, -55.0f }, { ID::depth, 18.0f }, { ID::attackMs, 2.0f },
                                         { ID::releaseMs, 60.0f }, { ID::activeRangeHigh, 300.0f } })
            setParameter (processor, id, value);
        // Uses the same block size as the tool, since how many frames are seen depends on it.
        const auto ref = renderInProcess (processor, main, &sc, blockSize);

        // With blocks of up to 256 samples every frame is seen; with larger ones, one per block.
        const auto t = report["transparency"];
        EXPECT_EQ ((int) t["framesCaptured"], (int) ref.frames.size());
        EXPECT_EQ ((int) t["framesProduced"], ref.lastFrameNumber);
        // Only when every frame is seen can the count be known in advance: one per hop of the
        // input length.
        if (blockSize <= QSP::hopSize)
        {
            EXPECT_EQ (ref.frames.size(), n / QSP::hopSize);
        }

        int ducked = 0;
        float peak = 0.0f;
        // A frame counts as ducked when any bin's reduction is above 0 dB; the peak is the largest
        // reduction in any frame.
        for (const auto& frame : ref.frames)
        {
            const float m = *std::max_element (frame.begin(), frame.end());
            ducked += m > 0.0f ? 1 : 0;
            peak = std::max (peak, m);
        }
        EXPECT_NEAR ((double) t["shareOfFramesDucked"], (double) ducked / (double) ref.frames.size(), 1.0e-6);
        EXPECT_NEAR ((double) t["peakReductionDb"], peak, 1.0e-4);
        EXPECT_GT (peak, 6.0f) << "the kicks duck the bass";

        const auto* bands = t["thirdOctaveBands"].getArray();
        ASSERT_NE (bands, nullptr);
        // 31 third-octave bands.
        EXPECT_EQ (bands->size(), 31);

        for (const auto& band : *bands)
        {
            SCOPED_TRACE ("band " + band["centreHz"].toString().toStdString() + " Hz");
            const int first = band["firstBin"], last = band["lastBin"];
            std::vector<float> values;

            for (const auto& frame : ref.frames)
            {
                // Interpolated bands mix the two neighbouring bins by the centre's fractional
                // position, e.g. centreBin 12.25 with firstBin 12 gives 0.75 of bin 12 plus 0.25
                // of lastBin; other bands average firstBin to lastBin inclusive.
                if ((bool) band["interpolated"])
                {
                    const double frac = (double) band["centreBin"] - first;
                    values.push_back ((float) ((1.0 - frac) * frame[(size_t) first] + frac * frame[(size_t) last]));
                }
                else
                {
                    values.push_back (std::accumulate (frame.begin() + first, frame.begin() + last + 1, 0.0f)
                                      / (float) (last - first + 1));
                }
            }

            std::sort (values.begin(), values.end());
            const double mean = std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
            // The 95th percentile by nearest rank: with 100 frames, ceil(95) - 1 picks index 94 of
            // the sorted values.
            const auto p95 = values[(size_t) std::ceil (0.95 * (double) values.size()) - 1];
            EXPECT_NEAR ((double) band["meanDb"], mean, 1.0e-4);
            EXPECT_NEAR ((double) band["p95Db"], p95, 1.0e-4);
            EXPECT_NEAR ((double) band["maxDb"], values.back(), 1.0e-4);
        }

        // The levels are those of the files on disk.
        const auto levels = report["levels"];
        // The input levels are those of the samples written, the output's those read back from
        // out.wav.
        for (const auto& [name, audio] : { std::pair { "input", main }, std::pair { "output", output.channels } })
        {
            double sum = 0.0, peakLevel = 0.0;
            for (const auto& channel : audio)
                for (const float x : channel)
                {
                    sum += (double) x * x;
                    peakLevel = std::max (peakLevel, (double) std::abs (x));
                }
            EXPECT_NEAR ((double) levels[name]["peak"], peakLevel, 1.0e-6) << name;
            // RMS over every sample of every channel together, which assumes the output also has n
            // samples per channel.
            EXPECT_NEAR ((double) levels[name]["rms"], std::sqrt (sum / (double) (audio.size() * n)), 1.0e-6) << name;
        }

        // Ducked only inside the range: the energy removed lies inside it.
        const auto range = t["activeRange"];
        // The active range ends at 300 Hz for this preset, so nearly all removed energy must fall
        // inside it.
        EXPECT_GT ((double) range["inside"]["removedDb"], 1.0);
        EXPECT_NEAR ((double) range["outside"]["removedDb"], 0.0, 0.5);
        EXPECT_GT ((double) range["shareOfRemovedEnergyInside"], 0.9);
        EXPECT_GT ((double) report["realtimeFactor"], 0.0);
    }
}

TEST_F (RenderTool, PictureIsWrittenAtTheRequestedSizeInThePalette)
{
    const size_t n = 96000;
    const Channels main { qsp::test::noise (n, 10), qsp::test::noise (n, 11) };
    const Channels sc { kicks (n), kicks (n) };

    struct Case { juce::StringArray size; int width, height; };
    // With no --plot-size the picture is 1200 by 800.
    const Case cases[] { { {}, 1200, 800 }, { { "--plot-size", "640x400" }, 640, 400 }, { { "--plot-size", "2000x1100" }, 2000, 1100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + "x" + std::to_string (c.height));
        auto args = c.size;
        args.addArray ({ "--plot", file ("plot.png").getFullPathName() });
        render (main, &sc, args);

        const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        // The corner pixel shows the background colour of the design palette.
        EXPECT_EQ (image.getPixelAt (1, 1), QSP::Design::bg);

        // The kicks duck the noise, so some of the picture shows the reduction colour.
        int reddish = 0;
        // Every second pixel in each direction, a quarter of the picture, is sampled.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 150 && p.getGreen() < 110 && p.getBlue() < 110)
                    ++reddish;
        EXPECT_GT (reddish, 100);
    }
}

TEST_F (RenderTool, EachBadRequestFailsWithOneLineAndLeavesNoFileBehind)
{
    // 9600 samples, enough for valid files without slowing the many runs.
    const Channels stereo { qsp::test::noise (9600, 12), qsp::test::noise (9600, 13) };
    writeWav (file ("in.wav"), stereo);
    writeWav (file ("sc.wav"), stereo);
    // Same content at another rate, for the rate-mismatch case.
    writeWav (file ("sc44.wav"), stereo, 44100.0);
    writeWav (file ("three.wav"), { stereo[0], stereo[1], stereo[0] });
    // Text under an audio extension, so only the content can reveal the wrong format.
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    // The folder's listing before any run; every case must leave it unchanged, with no out.wav and
    // no temporary file.
    const auto inputsBefore = filesInFolder();
    const auto mainBefore = file ("in.wav").loadFileAsString();

    struct Case
    {
        const char* what;
        juce::StringArray args; // "@name" is a file in the test's folder
        int exitCode;
        const char* message;
    };

    // A valid request that the cases extend; a second --out makes the repeated-option case.
    const juce::StringArray render { "--main", "@in.wav", "--sidechain", "@sc.wav", "--out", "@out.wav" };
    const auto with = [&] (juce::StringArray extra) { auto a = render; a.addArray (extra); return a; };

    // Argument errors exit with 2 before any file is opened; errors found in the files or paths
    // exit with 1.
    const Case cases[] {
        { "unknown option", with ({ "--louder" }), 2, "unknown option '--louder' (see --help)" },
        { "option without its value", with ({ "--preset" }), 2, "--preset needs a value" },
        { "option given twice", with ({ "--out", "@other.wav" }), 2, "--out is given more than once" },
        { "no main", { "--out", "@out.wav" }, 2, "--main FILE is required" },
        { "no output", { "--main", "@in.wav" }, 2, "--out FILE is required" },
        { "unknown parameter", with ({ "--set", "loudness=3" }), 2,
          "unknown parameter 'loudness' (valid: sensitivity, depth, attack, release, autoSensitivity, autoRelease, "
          "activeRangeLow, activeRangeHigh, mix, stereoSidechainMode, outputGainDb)" },
        { "setting without a value", with ({ "--set", "depth" }), 2, "--set needs ID=VALUE, not 'depth'" },
        { "value above the range", with ({ "--set", "depth=40" }), 2, "--set depth=40 is out of range: 0 to 36 dB" },
        { "value below the range", with ({ "--set", "activeRangeLow=10" }), 2, "out of range: 20 to 20000 Hz" },
        { "value not a number", with ({ "--set", "attack=fast" }), 2, "--set attack: 'fast' is not a number (0.1 to 50 ms)" },
        { "switch value", with ({ "--set", "autoRelease=maybe" }), 2, "--set autoRelease takes on, off, true, false, 1 or 0" },
        { "mode value", with ({ "--set", "stereoSidechainMode=Mid" }), 2, "takes Stereo/Max/Side or 0 to 2, not 'Mid'" },
        { "unknown preset", with ({ "--preset", "Kick to Bass" }), 2,
          "unknown preset 'Kick to Bass' (factory: Default, Kick to Bass - Tight, Kick to Bass - Loose" },
        { "block size 0", with ({ "--block-size", "0" }), 2, "--block-size must be a whole number from 1 to 65536, not '0'" },
        { "block size too large", with ({ "--block-size", "65537" }), 2, "--block-size must be a whole number from 1 to 65536" },
        { "bit depth", with ({ "--bit-depth", "20" }), 2, "--bit-depth must be 16, 24 or 32f, not '20'" },
        { "both latency modes", with ({ "--trim-latency", "--no-trim-latency" }), 2, "exclude each other" },
        { "picture size", with ({ "--plot", "@p.png", "--plot-size", "10x10" }), 2, "--plot-size must be WIDTHxHEIGHT" },
        { "missing main file", { "--main", "@missing.wav", "--out", "@out.wav" }, 1, "missing.wav: no such file" },
        { "unsupported main file", { "--main", "@text.wav", "--out", "@out.wav" }, 1, "text.wav: not a WAV, AIFF or FLAC file" },
        { "three-channel main", { "--main", "@three.wav", "--out", "@out.wav" }, 1, "has 3 channels; only mono and stereo" },
        { "three-channel sidechain", { "--main", "@in.wav", "--sidechain", "@three.wav", "--out", "@out.wav" }, 1,
          "has 3 channels" },
        { "sample rates differ", { "--main", "@in.wav", "--sidechain", "@sc44.wav", "--out", "@out.wav" }, 1,
          "the sample rates differ: main 48000 Hz, sidechain 44100 Hz" },
        { "output folder missing", { "--main", "@in.wav", "--out", "@nowhere/out.wav" }, 1, "out.wav: no folder" },
        { "output is a folder", { "--main", "@in.wav", "--out", "@" }, 1, "it is a folder" },
        { "output over the main file", { "--main", "@in.wav", "--out", "@in.wav" }, 1, "in.wav: it is an input file" },
        { "output over the sidechain", { "--main", "@in.wav", "--sidechain", "@sc.wav", "--out", "@./sc.wav" }, 1,
          "it is an input file" },
        { "report over an input", with ({ "--report", "@in.wav" }), 1, "cannot write --report" },
        { "report folder missing", with ({ "--report", "@nowhere/r.json" }), 1, "r.json: no folder" },
        { "picture over the output", with ({ "--plot", "@out.wav" }), 1, "out.wav: it is also the --out file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args;
        // "@" alone names the test's folder itself, used for the output-is-a-folder case.
        for (const auto& a : c.args)
            args.add (a.startsWith ("@") ? file (a.substring (1)).getFullPathName() : a);

        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("quellspan-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The only newline is the last character: the message is exactly one line.
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << "one line: " << run.output;
        EXPECT_EQ (filesInFolder(), inputsBefore) << "nothing written";
    }

    // Compared by content, so the refused requests have not rewritten the main input.
    EXPECT_EQ (file ("in.wav").loadFileAsString(), mainBefore) << "inputs untouched";
}

TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    // Long enough at one sample per block that the render is still running when it is stopped.
    const Channels main { qsp::test::noise (120 * 48000, 14) };
    writeWav (file ("in.wav"), main, rate, 16);
    const auto before = filesInFolder();

    const std::string tool = QSP_RENDER_TOOL;
    const std::string in = file ("in.wav").getFullPathName().toStdString();
    const std::string out = file ("out.wav").getFullPathName().toStdString();
    // posix_spawn rather than ChildProcess, so the test has the process id to signal.
    std::vector<std::string> args { tool, "--main", in, "--out", out, "--block-size", "1", "--quiet" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // Its one-line message goes nowhere; the exit code and the folder say what happened.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    // The tool's message on stderr goes to /dev/null; nothing reads the pipe, so it cannot fill.
    posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, tool.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&quiet);
    ASSERT_EQ (spawned, 0);

    // Wait for the output's temporary file to appear: the render is under way.
    bool rendering = false;
    // Up to 6000 tries 10 ms apart, about 60 seconds, for a new entry in the folder.
    for (int tries = 0; tries < 6000 && ! rendering; ++tries)
    {
        rendering = filesInFolder().size() > before.size();
        if (! rendering)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_TRUE (rendering);

    // SIGINT, as from Ctrl-C; the tool must catch it rather than die of it.
    kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // A normal exit, not death by the signal, with 130, the shell's code for an interrupt (128
    // plus SIGINT's 2).
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 130);
    // The temporary output is gone and no out.wav was left.
    EXPECT_EQ (filesInFolder(), before);
}

TEST_F (RenderTool, HelpDocumentsEveryOptionParameterAndPresetAndVersionPrintsTheVersion)
{
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);

    // Every option and the exit-code section must appear; the parameter IDs and factory preset
    // names are added from the code below.
    juce::StringArray expected { "--main", "--sidechain", "--out", "--preset", "--set", "--block-size", "--trim-latency",
                                 "--no-trim-latency", "--bit-depth", "--report", "--plot", "--plot-size", "--quiet",
                                 "--help", "--version", "Exit codes" };
    VelmoraQuellspanProcessor processor;
    for (auto* p : processor.getParameters())
        expected.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID);
    for (const auto& preset : QSP::Presets::FACTORY_PRESETS)
        expected.add (preset.name);

    for (const auto& text : expected)
        EXPECT_TRUE (help.output.contains (text)) << text;

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The whole output must be exactly this one line.
    EXPECT_EQ (version.output, juce::String ("quellspan-render ") + QSP::versionString + "\n");
}
}
