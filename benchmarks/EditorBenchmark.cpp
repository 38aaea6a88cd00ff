// What the window costs to draw with the software renderer, on a processor that has just ducked a bass
// line under a kick: one spectrum-display tick and paint at the display's size in the editor, and one
// paint of the whole editor.
#include "DemoMaterial.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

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

    VelmoraQuellspanProcessor processor;
};

/** Everything in the window that polls the processor on a timer, as the message thread would run it. */
void tickTimers (VelmoraQuellspanEditor& editor)
{
    editor.timerCallback();
    for (auto* child : editor.getChildren())
        if (auto* display = dynamic_cast<SpectrumDisplay*> (child))
            display->timerCallback();
}

juce::Image softwareImage (juce::Component& component)
{
    return juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
}

void displayTickAndPaint (benchmark::State& state)
{
    DemoProcessor demo;
    SpectrumDisplay display (demo.processor);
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

void editorPaint (benchmark::State& state)
{
    DemoProcessor demo;
    VelmoraQuellspanEditor editor (demo.processor);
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
    return 0;
}
