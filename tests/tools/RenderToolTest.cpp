// quellspan-render end to end: every test runs the built executable on files it wrote, and checks
// the files, the report and the picture that come back.
#include "editor/Palette.h"
#include "presets/FactoryPresets.h"
#include "RenderToolHarness.h"

#include <csignal>
#include <fcntl.h>
#include <numeric>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace qsp::test::render;
namespace ID = QSP::Params::ID;

// The processor glides from its prepare values to the parameters' over 30 ms (1440 samples at
// 48 kHz) from the first processed sample; with the latency trimmed that ends at input sample 416.
constexpr size_t glideEnd = 1440 - latency;

//==============================================================================

TEST_F (RenderTool, MixZeroRendersTheInputExactlyWhileTheSidechainDucks)
{
    const size_t n = 96000;
    const Channels main { qsp::test::noise (n, 1), qsp::test::noise (n, 2) };
    // The kicks start 4800 samples in, well after the glide, so nothing is ducked while the wet
    // path still contributes.
    const Channels sc { kicks (n, 4800), kicks (n, 4800) };

    const auto out = render (main, &sc, { "--set", "mix=0" });

    ASSERT_EQ (out.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        // During the 30 ms glide from 100 % mix the wet path (the input, rebuilt to float rounding,
        // as the kicks only start later) still contributes; after it, the dry path alone.
        expectSame (slice (out.channels[c], 0, glideEnd), slice (main[c], 0, glideEnd), 1.0e-5f, "glide");
        // Zero tolerance: after the glide, the output must equal the input bit for bit.
        expectSame (slice (out.channels[c], glideEnd, n), slice (main[c], glideEnd, n), 0.0f, "after the glide");
    }

    // The same render at full mix does duck, so the exactness above is the mix at work.
    const auto ducked = render (main, &sc, {});
    // The same input at the default mix must move by more than 0.1 somewhere.
    EXPECT_GT (qsp::test::maxDifference (ducked.channels[0], main[0]).worst, 0.1f);
}

TEST_F (RenderTool, KickToBassTightDucksTheLowsAndLeavesTheBandAbove500HzAlone)
{
    const auto bass = QSP::Demo::bassLine (rate);
    const auto kick = QSP::Demo::kickPattern (rate);
    const Channels main { bass, bass };
    const Channels sc { kick, kick };

    const auto out = render (main, &sc, { "--preset", "Kick to Bass - Tight" });
    ASSERT_EQ (out.length(), bass.size());

    // Compares the same channel before and after. Energy from 300 to 500 Hz is left out of both
    // checks.
    const double lowChange = decibelChange (bandEnergy (bass, 0.0, 300.0), bandEnergy (out.channels[0], 0.0, 300.0));
    const double highChange = decibelChange (bandEnergy (bass, 500.0, 24000.0), bandEnergy (out.channels[0], 500.0, 24000.0));

    EXPECT_LT (lowChange, -6.0) << "energy under 300 Hz";
    // Within 0.1 dB, that is about 2.3 % of the energy.
    EXPECT_NEAR (highChange, 0.0, 0.1) << "energy above 500 Hz";
}

TEST_F (RenderTool, LatencyTrimLinesTheOutputUpWithTheInputAtEveryBlockSizeAndRate)
{
    // An odd length, so the last block is a partial one. No sidechain: nothing is ducked and the
    // wet path gives back the input, delayed by the latency (one frame: longer above 64 kHz), to float
    // rounding.
    struct Case { int blockSize; bool trim; double sampleRate = rate; };
    // Block size 1 puts one sample in every block, and 255/256 sit either side of a power of two.
    // The rates above 64 kHz use a longer frame, and so a larger latency.
    const Case cases[] { { 1, true }, { 255, true }, { 256, true }, { 512, true }, { 1000, true }, { 4096, true },
                         { 1, false }, { 512, false }, { 1000, false }, { 512, true, 96000 }, { 1000, false, 96000 },
                         { 4096, true, 192000 }, { 512, false, 176400 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("block size " + std::to_string (c.blockSize) + (c.trim ? ", trimmed" : ", not trimmed") + ", "
                      + std::to_string ((int) c.sampleRate) + " Hz");
        // One second plus 37 samples. For example, 48037 in blocks of 512 is 93 full blocks and
        // one of 421.
        const auto n = (size_t) c.sampleRate + 37;
        const Channels main { qsp::test::noise (n, 3), qsp::test::noise (n, 4) };
        const auto out = render (main, nullptr, { "--block-size", juce::String (c.blockSize),
                                                  c.trim ? "--trim-latency" : "--no-trim-latency" }, c.sampleRate);
        ASSERT_EQ (out.channels.size(), 2u);
        ASSERT_EQ (out.length(), n);

        // Without the trim, the output is delayed by the latency of this rate's frame size.
        const size_t offset = c.trim ? 0 : (size_t) QSP::FrameSize::forRate (c.sampleRate).latency();
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Output from `offset` on is compared with the input from 0, over the same number of
            // samples.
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

    // The tool runs at the file's own rate, 44.1 kHz here, with the dry path alone after the
    // glide.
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
    // Writes main in the given format at 24 bits. The inner scope destroys the writer, closing the
    // file, before the tool runs.
    const auto renderFrom = [&] (juce::AudioFormat&& format, const juce::String& name)
    {
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file (name));
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            EXPECT_NE (writer, nullptr) << name;
            // Returns empty audio, which then fails the length and channel checks.
            if (writer == nullptr)
                return Audio {};
            stream.release();
            const float* channels[] = { main[0].data(), main[1].data() };
            writer->writeFromFloatArrays (channels, 2, (int) n);
        }

        // Runs without --quiet, so the tool's output appears in the failure message.
        const auto run = runTool ({ "--main", file (name).getFullPathName(), "--sidechain", file ("sc.wav").getFullPathName(),
                                    "--out", file ("out.wav").getFullPathName(), "--bit-depth", "32f" });
        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
        return readWav (file ("out.wav"));
    };

    const auto fromWav = renderFrom (juce::WavAudioFormat(), "in.wav");
    ASSERT_EQ (fromWav.length(), n);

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
    const Channels sc { kicks (n) };

    // Each mode's name goes to the tool, and its index, 0 to 2, to the in-process choice
    // parameter.
    for (const auto& [mode, index] : { std::pair { "Stereo", 0 }, std::pair { "Max", 1 }, std::pair { "Side", 2 } })
    {
        SCOPED_TRACE (mode);
        const auto out = render (main, &sc, { "--set", juce::String ("stereoSidechainMode=") + mode });

        // The plug-in refuses a mono sidechain, and this subclass lets the processor's own
        // one-channel rule run as the reference.
        OneChannelSidechainProcessor reference;
        setParameter (reference, ID::stereoSidechainMode, (float) index);
        const auto expected = renderInProcess (reference, main, &sc, 512);

        for (size_t c = 0; c < 2; ++c)
            expectSame (out.channels[c], expected.output[c], 0.0f, "against a one-channel sidechain");
        // Shows the kicks actually ducked, so the equality above is not just two untouched copies.
        EXPECT_GT (qsp::test::maxDifference (out.channels[0], main[0]).worst, 0.1f) << "the kicks duck";
    }
}

TEST_F (RenderTool, ASidechainOfAnotherLengthIsPaddedWithSilenceOrCut)
{
    const size_t n = 48000;
    const Channels main { qsp::test::noise (n, 8), qsp::test::noise (n, 9) };
    const auto beat = kicks (24000);

    struct Case { const char* name; std::vector<float> given, equivalent; };
    // The shorter case is half the main's length with silence after it. The longer case is three
    // times the length, and kicks(n) is exactly its first n samples.
    const Case cases[] { { "shorter", beat, resized (beat, n) },
                         { "longer", kicks (3 * n), kicks (n) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Channels given { c.given, c.given }, equivalent { c.equivalent, c.equivalent };
        // Both renders write out.wav. readWav reads each one before the next render replaces it.
        const auto out = render (main, &given, {});
        const auto expected = render (main, &equivalent, {});

        ASSERT_EQ (out.length(), n);
        for (size_t ch = 0; ch < 2; ++ch)
            expectSame (out.channels[ch], expected.channels[ch], 0.0f, "same as the fitted sidechain");
    }
}

TEST_F (RenderTool, SettingsApplyPresetThenEachSetInOrderSnappedToTheParameterSteps)
{
    // Presets are read from the user's application data folder, where "My Bass" is written for the
    // case below.
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Velmora/Quellspan/Presets");
    ASSERT_TRUE (presetFolder.createDirectory());
    // Only depth and activeRangeHigh are named, so the other parameters keep their defaults
    // (sensitivity -50 in the case below).
    ASSERT_TRUE (presetFolder.getChildFile ("My Bass.velmorapreset").replaceWithText (
        "<PARAMETERS><PARAM id=\"depth\" value=\"7.5\"/><PARAM id=\"activeRangeHigh\" value=\"250\"/></PARAMETERS>"));

    struct Case
    {
        juce::StringArray args;
        std::vector<std::pair<const char*, juce::var>> expected;
    };

    // Case 3 puts --set before --preset, yet depth ends at 12, so the preset applies first
    // whatever its place. Later cases show snapping to steps (12.34 to 12.3, 99.6 to 100, 40.4 to
    // 40), the last --set winning, and switches and modes taking words in either case or numbers.
    const Case cases[] {
        { {}, { { "depth", 24.0 }, { "activeRangeHigh", 20000.0 }, { "stereoSidechainMode", "Stereo" }, { "listen", "Output" } } },
        { { "--preset", "Kick to Bass - Tight" },
          { { "sensitivity", -55.0 }, { "depth", 18.0 }, { "attack", 2.0 }, { "release", 60.0 }, { "activeRangeHigh", 300.0 },
            { "listen", "Output" } } },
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
        { { "--set", "listen=removed" }, { { "listen", "Removed" } } },
        { { "--set", "listen=removed", "--preset", "Kick to Bass - Tight" }, { { "listen", "Removed" }, { "depth", 18.0 } } },
    };

    // A tenth of a second of silence is enough, since only the report's settings are checked.
    const Channels main { silence (4800), silence (4800) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto report = renderReport (main, nullptr, c.args);
        const auto settings = report["settings"];
        // Every parameter is reported, not only the ones that were set.
        EXPECT_EQ (settings.getDynamicObject()->getProperties().size(), QSP::Params::numParameters);

        for (const auto& [id, value] : c.expected)
        {
            // Strings and bools must match exactly, and numbers within 1e-4.
            if (value.isString() || value.isBool())
                EXPECT_EQ (settings[id], value) << id;
            else
                EXPECT_NEAR ((double) settings[id], (double) value, 1.0e-4) << id;
        }
    }
}

TEST_F (RenderTool, ReportAgreesWithWhatTheProcessorPublished)
{
    const size_t n = 4 * 48000;
    // The bass line is padded or cut to exactly 4 s, so n holds for both files.
    const auto bass = resized (QSP::Demo::bassLine (rate), n);
    const Channels main { bass, bass };
    const Channels sc { kicks (n), kicks (n) };

    for (const int blockSize : { 256, 512, 1000 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        const auto report = renderReport (main, &sc, { "--preset", "Kick to Bass - Tight",
                                                       "--block-size", juce::String (blockSize) });
        const auto output = readWav (file ("out.wav"));

        QSP::PluginProcessor processor;
        processor.getEngine().addReductionReader(); // as the renderer does for its report
        // The same values the Tight preset gives, as the settings test shows.
        for (const auto& [id, value] : { std::pair { ID::sensitivity, -55.0f }, { ID::depth, 18.0f }, { ID::attackMs, 2.0f },
                                         { ID::releaseMs, 60.0f }, { ID::activeRangeHigh, 300.0f } })
            setParameter (processor, id, value);
        // The same block size as the tool, so the reference sees the same frames.
        const auto ref = renderInProcess (processor, main, &sc, blockSize);

        // With blocks of up to 256 samples every frame is seen; with larger ones, one per block.
        const auto t = report["transparency"];
        // Captured counts the frames seen between blocks. Produced is the engine's last frame
        // number, which may be higher when blocks skip frames.
        EXPECT_EQ ((int) t["framesCaptured"], (int) ref.frames.size());
        EXPECT_EQ ((int) t["framesProduced"], ref.lastFrameNumber);
        if (blockSize <= QSP::hopSize)
        {
            // For example, 192000 samples at one frame per hop.
            EXPECT_EQ (ref.frames.size(), n / QSP::hopSize);
        }

        int ducked = 0;
        float peak = 0.0f;
        for (const auto& frame : ref.frames)
        {
            const float m = *std::max_element (frame.begin(), frame.end());
            // A frame counts as ducked when any bin is above 0 dB.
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
                if ((bool) band["interpolated"])
                {
                    // Linear interpolation between two bins at the band's centre. For example,
                    // centreBin 10.25 with firstBin 10 weights bin 10 by 0.75 and lastBin by 0.25.
                    const double frac = (double) band["centreBin"] - first;
                    values.push_back ((float) ((1.0 - frac) * frame[(size_t) first] + frac * frame[(size_t) last]));
                }
                else
                {
                    // Otherwise, the band is the plain mean of the bins firstBin to lastBin
                    // inclusive.
                    values.push_back (std::accumulate (frame.begin() + first, frame.begin() + last + 1, 0.0f)
                                      / (float) (last - first + 1));
                }
            }

            std::sort (values.begin(), values.end());
            const double mean = std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
            // Nearest-rank 95th percentile, as the report computes it.
            const auto p95 = values[(size_t) std::ceil (0.95 * (double) values.size()) - 1];
            EXPECT_NEAR ((double) band["meanDb"], mean, 1.0e-4);
            EXPECT_NEAR ((double) band["p95Db"], p95, 1.0e-4);
            EXPECT_NEAR ((double) band["maxDb"], values.back(), 1.0e-4);
        }

        // The levels are those of the files on disk.
        const auto levels = report["levels"];
        // The input is compared with the arrays the test wrote, and the output with the file read
        // back.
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
            // RMS over every sample of every channel, that is sum / (channels × n).
            EXPECT_NEAR ((double) levels[name]["rms"], std::sqrt (sum / (double) (audio.size() * n)), 1.0e-6) << name;
        }

        // Ducked only inside the range: the energy removed lies inside it.
        const auto range = t["activeRange"];
        EXPECT_GT ((double) range["inside"]["removedDb"], 1.0);
        // Within 0.5 dB of nothing removed outside the active range.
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
    // With no --plot-size, the picture is 1200×800.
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
        // The corner pixel must be the palette's background colour.
        EXPECT_EQ (image.getPixelAt (1, 1), QSP::Design::bg);

        // The kicks duck the noise, so some of the picture shows the reduction colour.
        int reddish = 0;
        // Every second pixel in both directions, a quarter of the picture, is enough to count the
        // reddish area.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 150 && p.getGreen() < 110 && p.getBlue() < 110)
                    ++reddish;
        EXPECT_GT (reddish, 100);
    }
}

TEST_F (RenderTool, EachBadRequestFailsWithOneLineAndLeavesNoFileBehind)
{
    const Channels stereo { qsp::test::noise (9600, 12), qsp::test::noise (9600, 13) };
    writeWav (file ("in.wav"), stereo);
    writeWav (file ("sc.wav"), stereo);
    writeWav (file ("sc44.wav"), stereo, 44100.0);
    writeWav (file ("three.wav"), { stereo[0], stereo[1], stereo[0] });
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    // Snapshot of the inputs alone. No case may add anything to the folder.
    const auto inputsBefore = filesInFolder();
    const auto mainBefore = file ("in.wav").loadFileAsString();

    struct Case
    {
        const char* what;
        juce::StringArray args; // "@name" is a file in the test's folder
        int exitCode;
        const char* message;
    };

    // "@name" entries are mapped to the test folder below, and "@" alone is the folder itself.
    const juce::StringArray renderArgs { "--main", "@in.wav", "--sidechain", "@sc.wav", "--out", "@out.wav" };
    const auto with = [&] (juce::StringArray extra) { auto a = renderArgs; a.addArray (extra); return a; };

    // Exit code 2 for a malformed request and 1 for a problem with the files. "@./sc.wav" checks
    // that another spelling of an input's path is still recognised as that input.
    const Case cases[] {
        { "unknown option", with ({ "--louder" }), 2, "unknown option '--louder' (see --help)" },
        { "option without its value", with ({ "--preset" }), 2, "--preset needs a value" },
        { "folder as main", { "--main", "@", "--out", "@out.wav" }, 1, "is a folder" },
        { "option given twice", with ({ "--out", "@other.wav" }), 2, "--out is given more than once" },
        { "no main", { "--out", "@out.wav" }, 2, "--main FILE is required" },
        { "no output", { "--main", "@in.wav" }, 2, "--out FILE is required" },
        { "unknown parameter", with ({ "--set", "loudness=3" }), 2,
          "unknown parameter 'loudness' (valid: sensitivity, depth, attack, release, autoSensitivity, autoRelease, "
          "activeRangeLow, activeRangeHigh, mix, stereoSidechainMode, outputGainDb, listen)" },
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
        for (const auto& a : c.args)
            args.add (a.startsWith ("@") ? file (a.substring (1)).getFullPathName() : a);

        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("quellspan-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The only newline must be the last character, so the message is exactly one line.
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << "one line: " << run.output;
        EXPECT_EQ (filesInFolder(), inputsBefore) << "nothing written";
    }

    EXPECT_EQ (file ("in.wav").loadFileAsString(), mainBefore) << "inputs untouched";
}

/** True when the process holds a file open in the test's folder other than the input: the output, which
    has no name until it is complete. Linux's /proc shows each descriptor's file. */
bool writesIntoFolder (pid_t pid, const juce::File& folder)
{
    const auto descriptors = juce::File ("/proc/" + juce::String (pid) + "/fd");
    // Lists the descriptor links themselves. getLinkedTarget then resolves each one to the file it
    // points at.
    for (const auto& fd : descriptors.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto target = fd.getLinkedTarget().getFullPathName();
        // The trailing "/" keeps a sibling folder that shares the name's prefix from matching.
        if (target.startsWith (folder.getFullPathName() + "/") && ! target.endsWith ("/in.wav"))
            return true;
    }
    return false;
}

TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    // Long enough at one sample per block that the render is still running when it is stopped.
    const Channels main { qsp::test::noise (120 * 48000, 14) };
    // 16-bit to keep the two-minute file smaller. With --block-size 1, the render runs long enough
    // to be caught.
    writeWav (file ("in.wav"), main, rate, 16);
    const auto before = filesInFolder();

    // An interrupt, a kill and a closed terminal all stop the render the same way.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE ("signal " + std::to_string (signalNumber));

        const std::string tool = QSP_RENDER_TOOL;
        const std::string in = file ("in.wav").getFullPathName().toStdString();
        const std::string out = file ("out.wav").getFullPathName().toStdString();
        std::vector<std::string> args { tool, "--main", in, "--out", out, "--block-size", "1", "--quiet" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // Its one-line message goes to a file outside the folder; the exit code and the folder say what happened.
        const auto errors = juce::File::createTempFile ("stderr");
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int spawned = posix_spawn (&pid, tool.c_str(), &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&quiet);
        ASSERT_EQ (spawned, 0);

        // Wait for the output's (unnamed) temporary file to be open: the render is under way.
        bool rendering = false;
        // Up to 6000 tries at 10 ms each, about a minute.
        for (int tries = 0; tries < 6000 && ! rendering; ++tries)
        {
            rendering = writesIntoFolder (pid, folder);
            if (! rendering)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_TRUE (rendering);

        kill (pid, signalNumber);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The tool must exit by itself, not die from the signal, so it handles each of the three.
        ASSERT_TRUE (WIFEXITED (status));
        // 130 for every one of the three signals.
        EXPECT_EQ (WEXITSTATUS (status), 130);
        // The folder must be back to the input alone, with no output and no temporary file.
        EXPECT_EQ (filesInFolder(), before);
        errors.deleteFile();
    }
}

TEST_F (RenderTool, HelpDocumentsEveryOptionParameterAndPresetAndVersionPrintsTheVersion)
{
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);

    juce::StringArray expected { "--main", "--sidechain", "--out", "--preset", "--set", "--block-size", "--trim-latency",
                                 "--no-trim-latency", "--bit-depth", "--report", "--plot", "--plot-size", "--quiet",
                                 "--help", "--version", "Exit codes" };
    QSP::PluginProcessor processor;
    // Every parameter's ID must appear in the help text.
    for (auto* p : processor.getParameters())
        expected.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID);
    // Every factory preset's name must appear as well.
    for (const auto& preset : QSP::Presets::FACTORY_PRESETS)
        expected.add (preset.name);

    for (const auto& text : expected)
        EXPECT_TRUE (help.output.contains (text)) << text;

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // Exactly the name and version followed by a single newline.
    EXPECT_EQ (version.output, juce::String ("quellspan-render ") + QSP::versionString + "\n");
}
}
