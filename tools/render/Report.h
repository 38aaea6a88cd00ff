#pragma once

#include "AudioFiles.h"
#include "RenderAnalysis.h"

namespace QSP::Render
{
/** Everything the JSON report is made from. */
struct ReportInputs
{
    const Options& options;
    const juce::AudioFormatReader& main;
    const juce::AudioFormatReader* sidechain;
    juce::var settings;         // as the user chose them, before the render started
    double activeLowHz = 20, activeHighHz = 20000;
    double elapsedSeconds = 0;  // reading, processing and writing the audio
    const RenderAnalysis& analysis;
    juce::String mainShortfall, sidechainShortfall; // how much of a file's declared data is missing, if any
};

juce::var buildReport (const ReportInputs& inputs);

/** Writes the report as JSON into the pending file. */
void writeReport (const juce::var& report, PendingFile& file);
}
