/*
 * Runs one render from parsed options. Settings are applied and checked, output targets are
 * checked, and the inputs are opened; then the Renderer processes into the WAV output while an
 * optional RenderAnalysis gathers data. The report and plot are built from that analysis into
 * pending files. Only after a last check of stop are the output, report and plot committed, in
 * that order.
 */
#include "RenderJob.h"
#include "AudioFiles.h"
#include "FilePaths.h"
#include "Plot.h"
#include "Renderer.h"
#include "Report.h"
#include "Settings.h"
#include "ToolError.h"

#include <iostream>
#include <optional>

namespace QSP::Render
{
namespace
{
    void applySettings (QSP::PluginProcessor& processor, const Options& options)
    {
        // The preset goes in first, so the individual settings after it override its values.
        if (options.presetName.isNotEmpty())
            applyPreset (processor, options.presetName);

        for (const auto& setting : options.settings)
            applySetting (processor, setting.id, setting.value);
    }

    void checkOutputs (const Options& options)
    {
        juce::Array<juce::File> inputs { options.mainFile };
        if (options.hasSidechain())
            inputs.add (options.sidechainFile);

        // Outputs left unset are skipped. A repeated file is reported at the later option: --plot
        // equal to --out fails and names --out.
        const std::pair<juce::File, juce::String> outputs[] = { { options.outFile, "--out" },
                                                                { options.reportFile, "--report" },
                                                                { options.plotFile, "--plot" } };
        for (size_t i = 0; i < std::size (outputs); ++i)
        {
            const auto& [file, option] = outputs[i];
            if (file == juce::File())
                continue;

            checkOutputTarget (file, option, inputs);

            for (size_t j = 0; j < i; ++j)
                if (file == outputs[j].first)
                    failFile ("cannot write " + option + " " + file.getFullPathName() + ": it is also the "
                              + outputs[j].second + " file");
        }
    }

    float rawValue (QSP::PluginProcessor& processor, const juce::String& id)
    {
        // The parameter's raw value, in its own units rather than 0 to 1.
        return processor.getParameterTree().getRawParameterValue (id)->load();
    }

    juce::String plotSubtitle (const Options& options)
    {
        auto text = options.mainFile.getFileName();
        if (options.hasSidechain())
            text << " ducked by " << options.sidechainFile.getFileName();
        if (options.presetName.isNotEmpty())
            text << ", preset \"" << options.presetName << "\"";
        return displayText (text);
    }

    /** A file whose data ends early is rendered as far as it goes, and the user is told. */
    void warnIfShort (const AudioInput& input, const juce::String& role, const juce::File& file)
    {
        if (input.endsEarly())
            std::cerr << "quellspan-render: warning: the " << role << " file " << displayText (file.getFullPathName())
                      << ": " << input.shortfall() << "; rendering what is there" << std::endl;
    }
}

void runRenderJob (const Options& options, const std::atomic<bool>& stop)
{
    // Settings first: a mistyped parameter or preset is reported before any file is touched.
    QSP::PluginProcessor processor;
    applySettings (processor, options);
    // Described after the settings are applied, so the report shows the values the render uses.
    const auto settings = describeSettings (processor);
    const double activeLowHz = rawValue (processor, QSP::Params::ID::activeRangeLow);
    const double activeHighHz = rawValue (processor, QSP::Params::ID::activeRangeHigh);

    // The targets before any audio is read: a FIFO or a device is refused without waiting on an input.
    checkOutputs (options);

    const auto mainInput = openAudioInput (options.mainFile, "main", stop);
    const auto& main = mainInput.reader;
    AudioInput sidechainInput;

    if (options.hasSidechain())
    {
        sidechainInput = openAudioInput (options.sidechainFile, "sidechain", stop);

        // The sidechain is read at the main file's sample positions, so differing rates are
        // refused.
        if (! juce::exactlyEqual (sidechainInput.reader->sampleRate, main->sampleRate))
            failFile ("the sample rates differ: main " + juce::String (main->sampleRate) + " Hz, sidechain "
                      + juce::String (sidechainInput.reader->sampleRate) + " Hz");
    }

    const auto& sidechain = sidechainInput.reader;
    warnIfShort (mainInput, "main", options.mainFile);
    if (options.hasSidechain())
        warnIfShort (sidechainInput, "sidechain", options.sidechainFile);

    std::unique_ptr<RenderAnalysis> analysis;
    // Left null when neither is asked for, and the renderer then skips all analysis.
    if (options.wantsReport() || options.wantsPlot())
        analysis = std::make_unique<RenderAnalysis> (main->sampleRate, main->lengthInSamples,
                                                      FrameSize::forRate (main->sampleRate));

    WavOutput output (options.outFile, main->sampleRate, (int) main->numChannels, options.bitDepth);
    // Drawn only when not quiet and when stderr is a terminal.
    ProgressBar progress (! options.quiet && ProgressBar::stderrIsTerminal());
    // When there is no sidechain file, the renderer gets a null sidechain reader.
    Renderer renderer (processor, *main, sidechain.get(), options.blockSize, options.trimLatency);

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    renderer.run (output, analysis.get(), progress, stop);
    // Wall-clock seconds of processing alone, passed on to the report.
    const double elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001;

    // Every file is complete and on disk (each finished as it is written) before any of them replaces
    // what was there.
    output.finish();

    // Each stays empty unless wanted; the commits below check for that.
    std::optional<PendingFile> report, plot;

    if (options.wantsReport())
    {
        report.emplace (options.reportFile);
        // analysis exists here, because a report request is one of the conditions that built it.
        writeReport (buildReport ({ options, *main, sidechain.get(), settings, activeLowHz, activeHighHz,
                                    elapsedSeconds, *analysis, mainInput.shortfall(),
                                    options.hasSidechain() ? sidechainInput.shortfall() : juce::String() }),
                     *report);
    }

    if (options.wantsPlot())
    {
        PlotData data;
        data.reductionColumns = analysis->reduction.timeColumns();
        data.peakReductionDb = analysis->reduction.peakReductionDb();
        data.inputPower = analysis->spectra.inputPower();
        data.outputPower = analysis->spectra.outputPower();
        data.sampleRate = main->sampleRate;
        // The duration comes from the main file's full length: 96000 samples at 48 kHz gives 2 s.
        data.durationSeconds = (double) main->lengthInSamples / main->sampleRate;
        data.activeLowHz = activeLowHz;
        data.activeHighHz = activeHighHz;
        data.subtitle = plotSubtitle (options);

        plot.emplace (options.plotFile);
        writePlot (drawPlot (data, options.plotWidth, options.plotHeight), *plot);
    }

    // A stop that arrives after processing still discards everything: this throws before any
    // commit, so the finished files are left uncommitted.
    if (stop.load())
        throw ToolError (ExitCode::interrupted, "interrupted; nothing was written");

    output.commit();
    if (report)
        report->commit();
    if (plot)
        plot->commit();
}
}
