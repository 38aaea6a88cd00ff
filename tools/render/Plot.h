#pragma once

#include "AudioFiles.h"
#include "ReductionHistory.h"

#include <juce_graphics/juce_graphics.h>

namespace QSP::Render
{
/** What the picture shows. */
struct PlotData
{
    std::vector<ReductionHistory::Frame> reductionColumns; // left to right in time
    float peakReductionDb = 0;
    std::vector<double> inputPower, outputPower;           // average power per display bin
    double sampleRate = 48000, durationSeconds = 0;
    double activeLowHz = 20, activeHighHz = 20000;
    juce::String subtitle;
};

/** Gain reduction over time (frequency against time, reduction as colour) above the average input
    and output spectra, on the editor's 20 Hz to 20 kHz log-frequency axis and in its palette. */
juce::Image drawPlot (const PlotData& data, int width, int height);

/** Writes the picture as PNG into the pending file. */
void writePlot (const juce::Image& image, PendingFile& file);
}
