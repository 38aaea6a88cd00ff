// quellspan-editor-snapshot: runs the demo kick and bass through a processor with the editor open, ticking
// the editor's and the display's timers every 33 ms of audio, and writes the window as it then looks to a PNG.
#include "presets/FactoryPresets.h"
#include "DemoMaterial.h"
#include "editor/PluginEditor.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 48000 samples per second × 0.033 s = 1584 samples.
constexpr int samplesPerTick = 1584; // 33 ms at 48 kHz
constexpr double defaultSeconds = 4.06; // just after a kick, while it ducks the bass

constexpr auto usageLine = "usage: quellspan-editor-snapshot OUT.png [SECONDS]  (the window after SECONDS of the demo, "
                           "default 4.06, at most 16)\n";

// Returns 2, the exit code main hands back for every usage error.
int usage (const char* problem)
{
    if (problem != nullptr)
        std::cerr << "quellspan-editor-snapshot: " << problem << "\n";
    std::cerr << usageLine;
    return 2;
}

// Input bus 1 receives the kick on channels 2 and 3 of the four-channel buffer below. The return
// value says whether the processor accepts the layout.
bool enableStereoSidechain (juce::AudioProcessor& processor)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    return processor.setBusesLayout (layout);
}

// Names must match the table's string exactly; no match gives -1.
int findFactoryPreset (const juce::String& name)
{
    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
        if (name == QSP::Presets::FACTORY_PRESETS[(size_t) i].name)
            return i;
    return -1;
}

/** Everything that polls the processor on a timer, as the message thread would run it. */
void tickTimers (QSP::PluginEditor& editor)
{
    // Only direct children of the editor are searched for spectrum displays.
    editor.timerCallback();
    for (auto* child : editor.getChildren())
        if (auto* display = dynamic_cast<QSP::SpectrumDisplay*> (child))
            display->timerCallback();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        // The stream closes at the end of this scope, before the temporary replaces the target.
        if (stream.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
}

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
        return usage (nullptr);

    // No option is taken: an argument that looks like one is never a file name to write over.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument == "--help" || argument == "-h")
        {
            std::cout << usageLine;
            return 0;
        }
        if (argument.startsWith ("-"))
            return usage (("unknown option " + argument).toRawUTF8());
    }

    auto seconds = defaultSeconds;
    if (argc == 3)
    {
        const juce::String text (argv[2]);
        seconds = text.getDoubleValue();
        // Only digits and dots are allowed, which refuses signs, exponents and spaces; "." alone
        // parses as 0 and fails the range check.
        if (! text.containsOnly ("0123456789.") || seconds <= 0.0 || seconds > 16.0)
            return usage ("SECONDS must be a number above 0 and at most 16");
    }

    // The GUI must be initialised before the editor's components are made and painted.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    QSP::PluginProcessor processor;
    if (! enableStereoSidechain (processor))
        return usage ("the processor refused a stereo sidechain");

    processor.prepareToPlay (sampleRate, blockSize);
    processor.getPresetManager().loadFactoryPreset (findFactoryPreset ("Kick to Bass - Tight"));

    // Declared after the processor, so the editor is destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<QSP::PluginEditor*> (created.get());
    if (editor == nullptr)
        return usage ("the processor made no editor");

    const auto bass = QSP::Demo::bassLine (sampleRate);
    const auto kick = QSP::Demo::kickPattern (sampleRate);
    // Capped at the bass line's length; the default 4.06 s gives 194880 samples.
    const auto total = juce::jmin ((int) bass.size(), (int) (seconds * sampleRate));

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    int untilTick = samplesPerTick;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        // Keeps the allocation and only shortens the last block: 194880 − 380 × 512 leaves 320
        // samples.
        buffer.setSize (4, n, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
        {
            // processBlock works in place, so each block is refilled: bass on channels 0 and 1,
            // kick on 2 and 3.
            buffer.copyFrom (channel, 0, bass.data() + start, n);
            buffer.copyFrom (channel + 2, 0, kick.data() + start, n);
        }
        processor.processBlock (buffer, midi);

        // The remainder carries across blocks: from 1584, four 512-sample blocks reach −464,
        // giving one tick, and the counter becomes 1120.
        for (untilTick -= n; untilTick <= 0; untilTick += samplesPerTick)
            tickTimers (*editor);
    }

    // Includes child components, at a scale of 1.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    if (! writePng (image, out))
    {
        std::cerr << "quellspan-editor-snapshot: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }

    processor.releaseResources();
    return 0;
}
