/*
 * Turns the render's measurements into one JSON report. buildReport gathers the input files, the
 * output, the settings, the level meters and the reduction and spectrum analyses into nested
 * juce::DynamicObject values. writeReport then serialises the result into a PendingFile. Each
 * helper returns a juce::var that takes ownership of the object it allocates, so the whole tree is
 * freed with the report. Decibel figures are floored at QSP::dbFloor, so silence yields a finite
 * number rather than minus infinity.
 */
#include "Report.h"
#include "platform/ProductInfo.h"
#include "FilePaths.h"
#include "ToolError.h"

namespace QSP::Render
{
namespace
{
    using Object = juce::DynamicObject;

    // Amplitude to dB: 0.5 gives about -6.02. Gains below the floor's level report QSP::dbFloor.
    double decibels (double gain) { return juce::Decibels::gainToDecibels (gain, (double) QSP::dbFloor); }

    // Power, not amplitude, hence 10·log10: 0.01 gives -20 dB. Zero or negative power skips the
    // logarithm and reports the floor.
    double powerDecibels (double power) { return power > 0.0 ? std::max (10.0 * std::log10 (power), (double) QSP::dbFloor) : (double) QSP::dbFloor; }

    // Input and output meters share this shape. Each dB field is derived from the linear value
    // beside it.
    juce::var levels (const LevelMeter& meter)
    {
        auto* o = new Object();
        o->setProperty ("peak", meter.peak());
        o->setProperty ("peakDbfs", decibels (meter.peak()));
        o->setProperty ("rms", meter.rms());
        o->setProperty ("rmsDbfs", decibels (meter.rms()));
        o->setProperty ("nonFiniteSamples", meter.nonFiniteCount());
        return o;
    }

    // The warning key is present only when a shortfall text was given, that is, when the file
    // holds less than it declares.
    juce::var fileDescription (const juce::File& file, const juce::AudioFormatReader& reader, const juce::String& shortfall)
    {
        auto* o = new Object();
        o->setProperty ("file", displayText (file.getFullPathName()));
        o->setProperty ("format", reader.getFormatName());
        o->setProperty ("sampleRate", reader.sampleRate);
        o->setProperty ("channels", (int) reader.numChannels);
        o->setProperty ("samples", reader.lengthInSamples);
        // Length in seconds from the reader's own rate: 96000 samples at 48000 Hz give 2.0.
        o->setProperty ("seconds", (double) reader.lengthInSamples / reader.sampleRate);
        if (shortfall.isNotEmpty())
            o->setProperty ("warning", shortfall);
        return o;
    }

    juce::var sidechainDescription (const ReportInputs& in)
    {
        // An empty var becomes null in the JSON, so the sidechain key stays present when no
        // sidechain file was given.
        if (in.sidechain == nullptr)
            return {};

        auto description = fileDescription (in.options.sidechainFile, *in.sidechain, in.sidechainShortfall);
        const auto difference = in.sidechain->lengthInSamples - in.main.lengthInSamples;
        auto* o = description.getDynamicObject();
        // Describes how the sidechain was made to match the main file's length. For example, 44100
        // sidechain samples against 48000 main samples give a difference of -3900, reported as
        // padded with silence.
        o->setProperty ("fitted", difference < 0 ? "padded with silence" : difference > 0 ? "cut" : "same length");

        if (in.sidechain->numChannels == 1)
            o->setProperty ("note", "one channel: the detector is that channel, whatever the sidechain mode");

        return description;
    }

    juce::var outputDescription (const ReportInputs& in)
    {
        auto* o = new Object();
        o->setProperty ("file", displayText (in.options.outFile.getFullPathName()));
        o->setProperty ("bitDepth", bitDepthName (in.options.bitDepth));
        o->setProperty ("sampleRate", in.main.sampleRate);
        o->setProperty ("channels", (int) in.main.numChannels);
        o->setProperty ("samples", in.main.lengthInSamples);
        o->setProperty ("latencyTrimmed", in.options.trimLatency);
        o->setProperty ("latencySamples", in.analysis.reduction.latencySamples());
        return o;
    }

    juce::var bandStatistics (const ReductionHistory& history)
    {
        juce::Array<juce::var> bands;

        for (const auto& s : history.bandStatistics())
        {
            auto* o = new Object();
            o->setProperty ("centreHz", s.band.centreHz);
            o->setProperty ("lowHz", s.band.lowHz);
            o->setProperty ("highHz", s.band.highHz);
            o->setProperty ("firstBin", s.band.firstBin);
            o->setProperty ("lastBin", s.band.lastBin);
            o->setProperty ("centreBin", s.band.position);
            o->setProperty ("interpolated", s.band.interpolated);
            o->setProperty ("meanDb", s.meanDb);
            o->setProperty ("p95Db", s.p95Db);
            o->setProperty ("maxDb", s.maxDb);
            bands.add (o);
        }

        return bands;
    }

    juce::var energyPart (double input, double output)
    {
        auto* o = new Object();
        o->setProperty ("inputDb", powerDecibels (input));
        o->setProperty ("outputDb", powerDecibels (output));
        // Both sides are floored before subtracting, so silence in and out gives 0. The result is
        // negative when the output carries more energy than the input in that part.
        o->setProperty ("removedDb", powerDecibels (input) - powerDecibels (output));
        return o;
    }

    juce::var activeRangeEnergy (const ReportInputs& in)
    {
        const auto split = splitEnergy (in.analysis.spectra, in.analysis.sampleRate, in.activeLowHz, in.activeHighHz);
        // Each part's removal is clamped at zero, so a part that gained energy cannot cancel the
        // removal in the other. For example, 3 removed inside and 1 outside give a share of 0.75;
        // with nothing removed the share is 0.
        const double removedInside = std::max (0.0, split.inputInside - split.outputInside);
        const double removedOutside = std::max (0.0, split.inputOutside - split.outputOutside);
        const double removed = removedInside + removedOutside;

        auto* o = new Object();
        o->setProperty ("lowHz", in.activeLowHz);
        o->setProperty ("highHz", in.activeHighHz);
        o->setProperty ("inside", energyPart (split.inputInside, split.outputInside));
        o->setProperty ("outside", energyPart (split.inputOutside, split.outputOutside));
        o->setProperty ("shareOfRemovedEnergyInside", removed > 0.0 ? removedInside / removed : 0.0);
        return o;
    }

    juce::var transparency (const ReportInputs& in)
    {
        const auto& history = in.analysis.reduction;
        const int captured = history.framesCaptured();

        auto* o = new Object();
        // A block no longer than the history's hop lets every published frame be captured. A
        // longer block sees only the last frame at its end, for example a 512-sample block with a
        // hop of 256.
        o->setProperty ("reductionSource", in.options.blockSize <= history.hopSize()
                                               ? "every frame the processor published"
                                               : "the latest frame the processor published at the end of each block");
        o->setProperty ("framesProduced", history.lastFrameNumber());
        o->setProperty ("framesCaptured", captured);
        // A share of captured frames, not of produced frames, that had reduction. It is 0 when
        // nothing was captured, which avoids a division by zero.
        o->setProperty ("shareOfFramesDucked", captured > 0 ? (double) history.framesWithReduction() / captured : 0.0);
        o->setProperty ("peakReductionDb", history.peakReductionDb());
        o->setProperty ("thirdOctaveBands", bandStatistics (history));
        o->setProperty ("activeRange", activeRangeEnergy (in));
        return o;
    }
}

// Assembles the report's top level from the helpers above; every value is read from `in` and
// nothing in it is changed.
juce::var buildReport (const ReportInputs& in)
{
    const double seconds = (double) in.main.lengthInSamples / in.main.sampleRate;

    auto* levelsObject = new Object();
    levelsObject->setProperty ("input", levels (in.analysis.input));
    levelsObject->setProperty ("output", levels (in.analysis.output));

    auto* report = new Object();
    report->setProperty ("tool", "quellspan-render");
    report->setProperty ("version", QSP::versionString);
    report->setProperty ("main", fileDescription (in.options.mainFile, in.main, in.mainShortfall));
    report->setProperty ("sidechain", sidechainDescription (in));
    report->setProperty ("output", outputDescription (in));
    report->setProperty ("blockSize", in.options.blockSize);
    // An empty preset name is written as null rather than as an empty string.
    report->setProperty ("preset", in.options.presetName.isEmpty() ? juce::var() : juce::var (displayText (in.options.presetName)));
    report->setProperty ("settings", in.settings);
    report->setProperty ("levels", levelsObject);
    report->setProperty ("elapsedSeconds", in.elapsedSeconds);
    // Audio seconds per wall-clock second: 60 s of audio rendered in 2 s gives 30. A zero elapsed
    // time reports 0.
    report->setProperty ("realtimeFactor", in.elapsedSeconds > 0.0 ? seconds / in.elapsedSeconds : 0.0);
    report->setProperty ("transparency", transparency (in));
    return report;
}

// Writes the report as indented JSON with at most six decimal places, followed by one trailing
// newline.
void writeReport (const juce::var& report, PendingFile& file)
{
    {
        // The inner block flushes the stream and ends its lifetime before finish() is called on
        // the pending file.
        const auto stream = file.createStream();
        stream->writeText (juce::JSON::toString (report, false, 6) + "\n", false, false, "\n");
        stream->flush();
    }
    file.finish();
}
}
