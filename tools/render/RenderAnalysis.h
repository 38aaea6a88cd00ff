#pragma once

#include "LevelMeter.h"
#include "ReductionHistory.h"
#include "SpectrumAverage.h"

namespace QSP::Render
{
/** What the report and the picture say about a render, gathered while it runs. Only built when a
    report or a picture is asked for, so a plain render pays nothing for it. */
struct RenderAnalysis
{
    /** For a processor prepared at `rate`, whose frames are `frame`. */
    RenderAnalysis (double rate, juce::int64 inputLength, FrameSize frame)
        : sampleRate (rate), reduction (rate, inputLength, frame), spectra (frame)
    {
    }

    double sampleRate;
    LevelMeter input, output;
    ReductionHistory reduction;
    SpectrumAverage spectra;
};

/** Energy of the average spectra inside and outside the active range. */
struct EnergySplit
{
    double inputInside = 0, outputInside = 0, inputOutside = 0, outputOutside = 0;
};

EnergySplit splitEnergy (const SpectrumAverage& spectra, double sampleRate, double lowHz, double highHz);
}
