// Realtime factor of quellspan-render's render on one minute of stereo main and stereo sidechain,
// against the processor's block loop alone on the same audio.
#include "DemoMaterial.h"
#include "plugin/PluginProcessor.h"
#include "RenderJob.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 60.0;
constexpr int blockSize = 512;

/** The demo material repeated to a minute. */
std::vector<float> minuteOf (const std::vector<float>& loop)
{
    // 60 × 48000 = 2,880,000 samples, with the loop repeated by wrapping the index around its
    // length.
    std::vector<float> out ((size_t) (seconds * sampleRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = loop[i % loop.size()];
    return out;
}

struct Material
{
    std::vector<float> bass = minuteOf (QSP::Demo::bassLine (sampleRate));
    std::vector<float> kick = minuteOf (QSP::Demo::kickPattern (sampleRate));
    // Each temporary file gets its own name with the given suffix; the same files serve every run,
    // since the material is built once.
    juce::TemporaryFile mainFile { ".wav" }, sidechainFile { ".wav" }, outFile { ".wav" }, reportFile { ".json" },
        plotFile { ".png" };

    Material()
    {
        write (mainFile.getFile(), bass);
        write (sidechainFile.getFile(), kick);
    }

    // Writes the mono signal to both channels of a 24-bit WAV file. The stream is released only
    // after createWriterFor has taken it over. The writer's destruction at the end of the function
    // finishes the file.
    static void write (const juce::File& file, const std::vector<float>& mono)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        stream.release();
        const float* channels[] = { mono.data(), mono.data() };
        writer->writeFromFloatArrays (channels, 2, (int) mono.size());
    }

    QSP::Render::Options options (bool withReportAndPlot) const
    {
        QSP::Render::Options o;
        o.mainFile = mainFile.getFile();
        o.sidechainFile = sidechainFile.getFile();
        o.outFile = outFile.getFile();
        o.presetName = "Kick to Bass - Tight";
        o.quiet = true;
        // Without report and plot, those options keep their defaults.
        if (withReportAndPlot)
        {
            o.reportFile = reportFile.getFile();
            o.plotFile = plotFile.getFile();
        }
        return o;
    }
};

const Material& material()
{
    // Built and written on the first call, then shared by all three benchmarks.
    static const Material m;
    return m;
}

void setRealtimeCounter (benchmark::State& state)
{
    // Audio seconds divided by wall time: 60 s per iteration.
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

/** The baseline: the same blocks through processBlock, audio already in memory, nothing written. */
void processBlocksInMemory (benchmark::State& state)
{
    const auto& m = material();
    // The reported latency is added so that the delayed tail is also pushed through. That gives
    // 2,880,000 + reportedLatency samples in all.
    const int total = (int) m.bass.size() + QSP::reportedLatency;

    for (auto _ : state)
    {
        // The processor is created and prepared inside the timed loop, so its setup cost counts,
        // as it would in a render.
        QSP::PluginProcessor processor;
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            // Samples still taken from the material in this block. For example, at start =
            // 2,880,000 it is 0, so the latency tail is silence from the clear above.
            const int fromFile = std::clamp ((int) m.bass.size() - start, 0, n);
            // Only the last block can be shorter. Avoiding reallocation keeps the same memory for
            // it.
            buffer.setSize (4, n, false, false, true);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
            {
                buffer.copyFrom (c, 0, m.bass.data() + start, fromFile);
                buffer.copyFrom (c + 2, 0, m.kick.data() + start, fromFile);
            }
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    setRealtimeCounter (state);
}

void render (benchmark::State& state, bool withReportAndPlot)
{
    const auto options = material().options (withReportAndPlot);
    // Never set, so every render runs to the end.
    const std::atomic<bool> stop { false };

    for (auto _ : state)
        QSP::Render::runRenderJob (options, stop);

    setRealtimeCounter (state);
}

void renderFiles (benchmark::State& state) { render (state, false); }
void renderFilesWithReportAndPlot (benchmark::State& state) { render (state, true); }
}

// Wall-clock time, since a render also waits on file input and output; at least three seconds
// each.
BENCHMARK (processBlocksInMemory)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (renderFiles)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (renderFilesWithReportAndPlot)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the processor's parameters and the picture's fonts
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
