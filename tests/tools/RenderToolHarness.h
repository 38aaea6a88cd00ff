/*
 * Helpers shared by the render tool tests. They write and read WAV files, build test signals, and
 * run the executable through juce::ChildProcess (UTF-8 arguments) or posix_spawn (raw bytes). A
 * gtest fixture gives each test its own temporary folder. For comparisons, renderInProcess drives
 * a PluginProcessor block by block, trims the latency and records the reduction frames it
 * publishes, while bandEnergy measures a band from one FFT. A typical test writes inputs with
 * writeWav, runs the tool through render or spawnTool, reads back with readWav and compares with
 * expectSame.
 */
#pragma once

// Runs the quellspan-render executable on files a test wrote, and the same processor in this process,
// driven the way the renderer drives it, for comparisons.

#include "DemoMaterial.h"
#include "plugin/PluginProcessor.h"
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qsp::test::render
{
using Channels = std::vector<std::vector<float>>;

constexpr double rate = 48000.0;
constexpr int latency = QSP::reportedLatency;

struct Audio
{
    double sampleRate = 0;
    Channels channels;

    // Measured on the first channel, and 0 when there are no channels, which is what readWav
    // returns on failure.
    size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};

// The default is 32 bits at 48 kHz. Every channel must be as long as the first, whose length sets
// the sample count.
inline void writeWav (const juce::File& file, const Channels& channels, double sampleRate = rate, int bits = 32)
{
    // JUCE's file stream writes on from the end of an existing file: start from an empty one.
    ASSERT_TRUE (file.deleteFile());
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream from here on, and its destructor at the end of the function
    // finishes the header.
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels.front().size()));
}

inline Audio readWav (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {}; // no such file: an empty result the test then reports

    juce::WavAudioFormat wav;
    // true hands the stream to the reader, which deletes it along with itself.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    // The buffers are sized from the header, so a file whose data is shorter than its header
    // claims still yields the header's length.
    Audio audio { reader->sampleRate, Channels (reader->numChannels, std::vector<float> ((size_t) reader->lengthInSamples)) };
    std::vector<float*> pointers;
    for (auto& c : audio.channels)
        pointers.push_back (c.data());
    // The read's result is not checked, and the tests compare the samples instead.
    reader->read (pointers.data(), (int) pointers.size(), 0, (int) reader->lengthInSamples);
    return audio;
}

inline std::vector<float> silence (size_t n) { return std::vector<float> (n, 0.0f); }

inline std::vector<float> concatenate (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<float> resized (std::vector<float> x, size_t n)
{
    x.resize (n, 0.0f);
    return x;
}

/** Kicks from the demo material, starting after `leadIn` samples of silence. */
inline std::vector<float> kicks (size_t n, size_t leadIn = 0)
{
    // For example, kicks(48000, 4800) is 4800 zeros followed by the pattern, then cut or padded
    // with zeros to 48000 samples.
    return resized (concatenate (silence (leadIn), QSP::Demo::kickPattern (rate)), n);
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Returns a default ToolRun with exit code -1 when the process cannot start.
inline ToolRun runExecutable (const juce::String& path, const juce::StringArray& args)
{
    juce::StringArray command { path };
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    ToolRun run;
    // Reads until the pipe closes before waiting, so a tool that writes a lot cannot block on a
    // full pipe.
    run.output = process.readAllProcessOutput();
    // -1 waits without a limit.
    process.waitForProcessToFinish (-1);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// QSP_RENDER_TOOL is a macro holding the executable's path.
inline ToolRun runTool (const juce::StringArray& args) { return runExecutable (QSP_RENDER_TOOL, args); }

/** A fresh folder per test, removed afterwards. */
class RenderTool : public ::testing::Test
{
protected:
    // ASSERT in SetUp stops the test when the folder cannot be made.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Every file in the folder, hidden ones included (where temporary files would hide). */
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Not recursive, and folders are included too.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    /** Renders in.wav (and sc.wav when given) to out.wav as 32-bit float, plus `extra` arguments. */
    Audio render (const Channels& main, const Channels* sidechain, const juce::StringArray& extra,
                  double sampleRate = rate)
    {
        // Rewrites in.wav on every call, so renders within one test may use different inputs.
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
        // EXPECT rather than ASSERT, so a failed run still returns readWav's result, usually
        // empty, for the caller's checks to report.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readWav (file ("out.wav"));
    }

    juce::var renderReport (const Channels& main, const Channels* sidechain, juce::StringArray extra)
    {
        // extra is taken by value so the report option can be appended here.
        extra.addArray ({ "--report", file ("report.json").getFullPathName() });
        render (main, sidechain, extra);
        return juce::JSON::parse (file ("report.json"));
    }

    // A name no file has yet, created in SetUp and removed in TearDown.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quellspan-render-test", "");
};

inline void expectSame (const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                 const std::string& what)
{
    // Sizes must match before samples are compared. ASSERT ends the helper, and not the whole
    // test.
    ASSERT_EQ (actual.size(), expected.size()) << what;
    const auto d = qsp::test::maxDifference (actual, expected);
    EXPECT_LE (d.worst, tolerance) << what << ": " << qsp::test::describe (d, actual, expected);
}

inline std::vector<float> slice (const std::vector<float>& x, size_t from, size_t to)
{
    // A half-open range [from, to).
    return { x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) to };
}

//==============================================================================
// The processor in this process, driven like the renderer drives it, for comparisons.

/** Accepts a one-channel sidechain bus, which the plug-in refuses, to run the processor's own rule
    for it (the detector is the single channel, whatever the mode). */
class OneChannelSidechainProcessor : public QSP::PluginProcessor
{
public:
    // Hands the base class a stereo sidechain in place of a mono one, so a layout with a mono
    // sidechain bus is accepted.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        auto asStereo = layouts;
        if (asStereo.inputBuses.size() > 1 && asStereo.getChannelSet (true, 1) == juce::AudioChannelSet::mono())
            asStereo.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        return QSP::PluginProcessor::isBusesLayoutSupported (asStereo);
    }
};

struct Reference
{
    Channels output; // latency trimmed, as long as the input
    // One entry each time the engine's frame count changed between blocks.
    std::vector<std::array<float, QSP::numBins>> frames;
    int lastFrameNumber = 0;
};

inline void setParameter (QSP::PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    // Converts a plain value, such as 18 dB or a choice index, to the normalised 0 to 1 form the
    // parameter takes.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline Reference renderInProcess (QSP::PluginProcessor& p, const Channels& main, const Channels* sidechain, int blockSize)
{
    auto layout = p.getBusesLayout();
    // Bus 1 is the sidechain. It is disabled without a sidechain, and otherwise has the
    // sidechain's own channel count.
    layout.inputBuses.getReference (1) = sidechain == nullptr ? juce::AudioChannelSet::disabled()
                                                              : juce::AudioChannelSet::canonicalChannelSet ((int) sidechain->size());
    EXPECT_TRUE (p.setBusesLayout (layout));
    // The order matters: layout, then non-realtime and rate, then prepareToPlay, as with a host.
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    const auto n = (int64_t) main.front().size();
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Reference ref { Channels (main.size(), std::vector<float> ((size_t) n)), {}, 0 };
    int lastCount = 0;

    // Runs `latency` samples past the end of the input, so the delayed tail of the input comes out
    // too.
    for (int64_t start = 0; start < n + latency; start += blockSize)
    {
        const int len = (int) std::min<int64_t> (blockSize, n + latency - start);
        // The input samples left for this block, and 0 once past the end. For example, with n =
        // 1000 and blocks of 512, the block at 512 takes 488 input samples and zeros after them.
        const int fromFile = (int) std::clamp<int64_t> (n - start, 0, len);
        // The buffer keeps its allocation when it shrinks for the last, shorter block.
        buffer.setSize (channels, len, false, false, true);
        buffer.clear();

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, main[std::min ((size_t) c, main.size() - 1)].data() + start, fromFile);

        if (sidechain != nullptr)
        {
            // Negative once past a shorter sidechain, and the loop's sc > 0 test then copies
            // nothing.
            const auto sc = std::min<int64_t> (len, (int64_t) sidechain->front().size() - start);
            // The processor says where bus 1's first channel sits in the combined buffer.
            const int first = p.getChannelIndexInProcessBlockBuffer (true, 1, 0);
            for (size_t c = 0; c < sidechain->size() && sc > 0; ++c)
                buffer.copyFrom (first + (int) c, 0, (*sidechain)[c].data() + start, (int) sc);
        }

        p.processBlock (buffer, midi);

        for (size_t c = 0; c < main.size(); ++c)
            for (int i = 0; i < len; ++i)
                if (const auto t = start + i - latency; t >= 0 && t < n)
                    ref.output[c][(size_t) t] = buffer.getSample ((int) c, i);

        // A frame is recorded only when the count changed since the last block. With blocks longer
        // than a hop, only the latest frame of each block is seen, and only while the block starts
        // inside the input.
        const int count = p.getEngine().sidechainFrameCount.load();
        if (count != lastCount && start < n)
        {
            std::array<float, QSP::numBins> frame;
            for (size_t k = 0; k < frame.size(); ++k)
                frame[k] = p.getEngine().reductionDb[k].load();
            ref.frames.push_back (frame);
            ref.lastFrameNumber = count;
        }
        lastCount = count;
    }

    return ref;
}

//==============================================================================
// Energy in a frequency band, from one long transform of the whole signal.

inline double bandEnergy (const std::vector<float>& x, double lowHz, double highHz)
{
    // The size is rounded up to a power of two. For example, 96000 samples gives order 17, that is
    // 131072.
    const int order = (int) std::ceil (std::log2 ((double) x.size()));
    const size_t size = size_t { 1 } << order;
    // Twice the size, because JUCE's transform works in place and needs that room.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (x.begin(), x.end(), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

    double sum = 0.0;
    for (size_t k = 0; k <= size / 2; ++k)
    {
        // Bin k is at k × rate / size, always using the 48 kHz rate.
        const double hz = (double) k * rate / (double) size;
        // A half-open band [lowHz, highHz), so adjacent bands do not count a bin twice.
        if (hz >= lowHz && hz < highHz)
            sum += (double) data[k] * data[k];
    }
    return sum;
}

// Energy ratio in dB. For example, half the energy gives about -3.01 dB.
inline double decibelChange (double before, double after) { return 10.0 * std::log10 (after / before); }

/** Spawns the tool with the argument bytes as given (JUCE's ChildProcess drops empty arguments and wants
    UTF-8): stderr, and stdout too when asked, into a file. Returns -1 when it could not be started. */
inline pid_t spawnTool (std::vector<std::string> args, const std::string& outputPath, bool stdoutToo)
{
    // args is taken by value so data() yields the non-const char* that argv needs.
    args.insert (args.begin(), QSP_RENDER_TOOL);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, stderr is opened on outputPath and truncated. The dup2 below must come after
    // it so stdout shares that file.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdoutToo)
        posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, hence the comparison with 0.
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? pid : -1;
}

/** The exit code, or -1 when it ended by a signal or did not end within the limit (it is killed then). */
inline int exitCodeWithin (pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls every 10 ms until the child has ended.
    while (waitpid (pid, &status, WNOHANG) != pid)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            // Reaps the killed child so it does not linger.
            waitpid (pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

}
