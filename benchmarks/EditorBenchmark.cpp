// What the window costs to draw with the software renderer, on a processor that has just ducked a bass
// line under a kick: one spectrum-display tick and paint at the display's size in the editor, the
// display's tick as a window runs it (a paint only when the tick asked for one) with nothing new and with
// a new frame on every tick, and one paint of the whole editor.
#include "DemoMaterial.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <utility>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A processor with the demo bass line on its main input and the kick on its sidechain, run up to
    just after a kick, so every curve and the reduction have something to show. */
struct DemoProcessor
{
    DemoProcessor()
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);

        // The processor publishes spectra and reduction only while a display reads them.
        processor.getEngine().addDisplayReader();

        const auto bass = QSP::Demo::bassLine (sampleRate);
        const auto kick = QSP::Demo::kickPattern (sampleRate);
        const auto length = std::min ((int) bass.size(), (int) (sampleRate * 1.05)); // two beats and 50 ms

        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                buffer.copyFrom (channel, 0, bass.data() + start, blockSize);
                buffer.copyFrom (channel + 2, 0, kick.data() + start, blockSize);
            }
            processor.processBlock (buffer, midi);
        }
    }

    ~DemoProcessor() { processor.getEngine().removeDisplayReader(); }

    QSP::PluginProcessor processor;
};

/** One demo processor per benchmark for all its runs: Google Benchmark calls a fast benchmark many times
    while it finds its iteration count, and making the demo each time would take longer than measuring.
    Released by main while JUCE is still up. */
std::array<std::unique_ptr<DemoProcessor>, 3> sharedDemos;

DemoProcessor& sharedDemo (size_t which)
{
    if (sharedDemos[which] == nullptr)
        sharedDemos[which] = std::make_unique<DemoProcessor>();
    return *sharedDemos[which];
}

/** Everything in the window that polls the processor on a timer, as the message thread would run it. */
void tickTimers (QSP::PluginEditor& editor)
{
    editor.timerCallback();
    for (auto* child : editor.getChildren())
        if (auto* display = dynamic_cast<QSP::SpectrumDisplay*> (child))
            display->timerCallback();
}

juce::Image softwareImage (juce::Component& component)
{
    return juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
}

void displayTickAndPaint (benchmark::State& state)
{
    DemoProcessor demo;
    QSP::SpectrumDisplay display (demo.processor);
    display.setSize (808, 248);
    auto image = softwareImage (display);

    for (auto _ : state)
    {
        display.timerCallback();
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (400, 100));
    }
}

/** Notes the repaints a component asks for: every repaint reaches its cached-image hook first. The window
    would then paint it once; the benchmark does that itself. */
struct RepaintRequests : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return asked = true; }
    bool invalidate (const juce::Rectangle<int>&) override { return asked = true; }
    void releaseResources() override {}

    bool asked = false;
};

/** The display at its size in the editor, visible (a hidden component asks for no repaints), its repaint
    requests noted instead of going to a window. */
struct DisplayInAWindow
{
    explicit DisplayInAWindow (QSP::PluginProcessor& processor) : display (processor)
    {
        display.setSize (808, 248);
        display.setVisible (true);
        display.setCachedComponentImage (requests);
        image = softwareImage (display);
    }

    /** One timer tick, then the paint the window would do if the tick asked for one. */
    void tick()
    {
        display.timerCallback();
        if (std::exchange (requests->asked, false))
        {
            juce::Graphics g (image);
            display.paint (g);
        }
    }

    QSP::SpectrumDisplay display;
    RepaintRequests* requests = new RepaintRequests(); // owned by the display
    juce::Image image;
};

/** Measures a tick once the published values have stayed as they are (a stopped transport) for 600 ticks:
    the shown levels have settled on them and the readout's peak hold has run out. */
template <typename Tick>
void measureSettledTick (benchmark::State& state, Tick&& tick)
{
    for (int i = 0; i < 600; ++i)
        tick();

    for (auto _ : state)
        tick();
}

void displayIdleTick (benchmark::State& state)
{
    auto& demo = sharedDemo (0);
    DisplayInAWindow window (demo.processor);
    measureSettledTick (state, [&window]
    {
        window.tick();
        benchmark::DoNotOptimize (window.image.getPixelAt (400, 100));
    });
}

void displayNewFrameTick (benchmark::State& state)
{
    auto& demo = sharedDemo (1);
    DisplayInAWindow window (demo.processor);
    auto& p = demo.processor;

    // Alternate between the demo's frame and the same frame 6 dB up with twice the reduction, so every
    // tick brings a new frame and every curve moves.
    std::array<std::array<float, QSP::displayNumBins>, 2> input {}, output {};
    std::array<std::array<float, QSP::numBins>, 2> reduction {};
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = p.getEngine().inputAnalyser.magnitudes[i].load();
        output[0][i] = p.getEngine().outputAnalyser.magnitudes[i].load();
        input[1][i] = 2.0f * input[0][i];
        output[1][i] = 2.0f * output[0][i];
    }
    for (size_t k = 0; k < reduction[0].size(); ++k)
    {
        reduction[0][k] = p.getEngine().reductionDb[k].load();
        reduction[1][k] = 2.0f * reduction[0][k];
    }

    size_t frame = 0;
    for (auto _ : state)
    {
        frame ^= 1;
        for (size_t i = 0; i < input[0].size(); ++i)
        {
            p.getEngine().inputAnalyser.magnitudes[i].store (input[frame][i], std::memory_order_relaxed);
            p.getEngine().outputAnalyser.magnitudes[i].store (output[frame][i], std::memory_order_relaxed);
        }
        for (size_t k = 0; k < reduction[0].size(); ++k)
            p.getEngine().reductionDb[k].store (reduction[frame][k], std::memory_order_relaxed);

        window.tick();
        benchmark::DoNotOptimize (window.image.getPixelAt (400, 100));
    }

    // The demo's own frame again for the next run, which starts from what is published.
    if (frame == 1)
    {
        for (size_t i = 0; i < input[0].size(); ++i)
        {
            p.getEngine().inputAnalyser.magnitudes[i].store (input[0][i]);
            p.getEngine().outputAnalyser.magnitudes[i].store (output[0][i]);
        }
        for (size_t k = 0; k < reduction[0].size(); ++k)
            p.getEngine().reductionDb[k].store (reduction[0][k]);
    }
}

void editorIdleTick (benchmark::State& state)
{
    auto& demo = sharedDemo (2);
    QSP::PluginEditor editor (demo.processor);
    measureSettledTick (state, [&editor] { editor.timerCallback(); });
}

void editorPaint (benchmark::State& state)
{
    DemoProcessor demo;
    QSP::PluginEditor editor (demo.processor);
    tickTimers (editor);
    auto image = softwareImage (editor);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (400, 300));
    }
}
}

BENCHMARK (displayTickAndPaint)->Unit (benchmark::kMicrosecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (displayIdleTick)->Unit (benchmark::kMicrosecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (displayNewFrameTick)->Unit (benchmark::kMicrosecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (editorIdleTick)->Unit (benchmark::kMicrosecond)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (editorPaint)->Unit (benchmark::kMicrosecond)->Repetitions (9)->ReportAggregatesOnly (true);

int main (int argc, char** argv)
{
    // Components, fonts and images need JUCE's message manager and GUI set-up.
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& demo : sharedDemos)
        demo.reset();
    return 0;
}
