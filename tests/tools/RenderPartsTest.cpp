// The renderer's parts in this process, where a test can reach between the steps of a render: a file
// that shrinks after it was opened, names that are not UTF-8, hours of report statistics.
#include "AudioFiles.h"
#include "FilePaths.h"
#include "ReductionHistory.h"
#include "ToolError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <numeric>
#include <unistd.h>

namespace
{
using namespace QSP::Render;

// The system temp folder is shared, so each test deletes the files it makes.
juce::File scratchFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

// A 16-bit stereo 48 kHz sine, `seconds` long. The old file is deleted first because JUCE's file
// stream writes on from the end of an existing file.
void writeTone (juce::AudioFormat& format, const juce::File& file, int seconds)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Once createWriterFor succeeds, the writer owns the stream, and it closes it when the writer
    // is destroyed at the end of the function.
    stream.release();

    juce::AudioBuffer<float> tone (2, 48000 * seconds);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), tone.setSample (1, i, tone.getSample (0, i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
}

TEST (RenderInputs, AFileThatShrinksAfterItWasOpenedFailsToReadInEveryFormat)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* formats[] { &wav, &aiff };

    for (auto* format : formats)
    {
        SCOPED_TRACE (format->getFormatName());
        // JUCE's extensions include the dot, giving names like "shrinking.wav".
        const auto file = scratchFile ("shrinking" + format->getFileExtensions()[0]);
        writeTone (*format, file, 4);

        const std::atomic<bool> stop { false };
        const auto input = openAudioInput (file, "main", stop);
        // 4 s × 48000 = 192000 frames, taken from the header when the file was opened.
        const auto length = (int) input.reader->lengthInSamples;
        ASSERT_EQ (length, 4 * 48000);

        juce::AudioBuffer<float> buffer (2, length);
        ASSERT_TRUE (input.reader->read (buffer.getArrayOfWritePointers(), 2, 0, 48000)) << "the first second is there";

        // Cuts the file to half its size after the reader has taken its length, so the last two
        // seconds or so are gone.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2), 0);
        // The read crosses the cut. It must report failure rather than fill the missing part with
        // zeros.
        EXPECT_FALSE (input.reader->read (buffer.getArrayOfWritePointers(), 2, 48000, length - 48000))
            << "what is gone is no silence";
        file.deleteFile();
    }
}

TEST (RenderNames, BytesRoundTripAndAreShownEscapedWhereTheyAreNotUtf8)
{
    struct Case { std::string bytes; std::string shown; };
    const Case cases[] {
        { "plain.wav", "plain.wav" },
        { "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav" },
        { "caf\xe9.wav", "caf\\xE9.wav" },
        { "\xff\xfe", "\\xFF\\xFE" },
        { "\xc3", "\\xC3" },                          // cut sequence
        { "\xc0\xaf", "\\xC0\\xAF" },                 // overlong '/'
        { "\xed\xb2\x80", "\\xED\\xB2\\x80" },        // an encoded surrogate
        { "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80" }, // past U+10FFFF
        { "a\xe9\xc3\xa9z", "a\\xE9\xc3\xa9z" },
    };

    for (const auto& c : cases)
    {
        // Each case must come back as the same bytes, directly and through a juce::File path,
        // while displayText escapes only the bytes that are not valid UTF-8.
        const auto text = fromNative (c.bytes.c_str());
        EXPECT_EQ (nativePath (text), c.bytes) << c.shown;
        EXPECT_EQ (displayText (text).toStdString(), c.shown);
        EXPECT_EQ (nativePath (juce::File ("/folder/" + text)), "/folder/" + c.bytes) << c.shown;
    }
}

//==============================================================================
struct Published
{
    // One atomic per bin, filled with the same value in every bin, so every band sees the same
    // series and shares its statistics.
    std::array<std::atomic<float>, QSP::maxNumBins> values {};

    void fill (float v)
    {
        for (auto& x : values)
            x.store (v, std::memory_order_relaxed);
    }
};

/** A reduction that wanders over the whole depth range without repeating for a long while. */
float reductionAt (int frame) { return (float) (((juce::int64) frame * 7919) % 36001) * 0.001f; }

TEST (RenderReport, BandStatisticsStayAccurateWhenHoursOfFramesAreCondensed)
{
    // Each call to reductionAt gives a value from 0 to 36.0 in steps of 0.001. For example, frame
    // 1 gives 7.919.
    constexpr int frames = 200000; // past the frames kept exactly
    // The history is sized for the whole length in samples, frames × hopSize.
    ReductionHistory history (48000.0, (juce::int64) frames * QSP::hopSize, QSP::FrameSize {});
    Published published;
    std::vector<double> values;

    for (int i = 1; i <= frames; ++i)
    {
        const auto v = reductionAt (i);
        published.fill (v);
        history.addFrame (published.values, i);
        values.push_back (v);
    }

    std::sort (values.begin(), values.end());
    const double mean = std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
    // A nearest-rank 95th percentile: with 200000 sorted values it is values[189999].
    const auto p95 = values[(size_t) std::ceil (0.95 * (double) values.size()) - 1];

    for (const auto& band : history.bandStatistics())
    {
        SCOPED_TRACE (band.band.centreHz);
        EXPECT_NEAR (band.meanDb, mean, 1.0e-3);
        // Half of the 0.001 value step, plus a little float slack.
        EXPECT_NEAR (band.p95Db, p95, 0.0005 + 1.0e-6);
        EXPECT_FLOAT_EQ (band.maxDb, (float) values.back());
    }
}

TEST (RenderReport, HistoryMemoryStaysBoundedOverHoursOfInput)
{
    // An hour at 48 kHz is 675 000 frames; a value per band and frame would take 84 MB of it.
    constexpr int frames = 675000;
    // glibc's count of bytes currently allocated by malloc, taken before the history exists.
    const auto before = mallinfo2().uordblks;
    {
        ReductionHistory history (48000.0, (juce::int64) frames * QSP::hopSize, QSP::FrameSize {});
        Published published;
        size_t peak = 0;

        for (int i = 1; i <= frames; ++i)
        {
            published.fill (reductionAt (i));
            history.addFrame (published.values, i);
            // Sampled every 50000 frames to keep the cost of mallinfo2 out of the loop.
            if (i % 50000 == 0)
                peak = std::max (peak, mallinfo2().uordblks);
        }

        // The peak must stay under 16 MiB above the starting point.
        EXPECT_LT (peak - before, (size_t) 16 << 20) << "bytes held for an hour of frames";
        EXPECT_EQ (history.framesCaptured(), frames);
    }
}
}
