/*
 * Draws a progress line on stderr that each redraw overwrites by starting with a carriage return.
 * update redraws at most once per 100 ms, finish draws a full bar and ends the line, and lineOpen
 * tells the destructor whether a bar still needs its newline.
 */
#include "Progress.h"

#include "parameters/ValueText.h"

#include <cstdio>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    constexpr int barWidth = 30;
    constexpr double redrawIntervalMs = 100.0;

    juce::String minutesAndSeconds (double seconds)
    {
        const int whole = (int) seconds;
        // Whole seconds as m:ss: 125.7 s truncates to 125, giving "2:05".
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
}

ProgressBar::ProgressBar (bool shouldDraw)
    : enabled (shouldDraw), startMs (juce::Time::getMillisecondCounterHiRes())
{
}

ProgressBar::~ProgressBar()
{
    if (lineOpen)
        std::fputs ("\n", stderr);
}

bool ProgressBar::stderrIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void ProgressBar::update (double fractionDone, double audioSecondsDone)
{
    const double now = juce::Time::getMillisecondCounterHiRes();

    if (enabled && now - lastDrawMs >= redrawIntervalMs)
        draw (fractionDone, audioSecondsDone, now);
}

void ProgressBar::finish (double audioSecondsDone)
{
    if (! enabled)
        return;

    draw (1.0, audioSecondsDone, juce::Time::getMillisecondCounterHiRes());
    std::fputs ("\n", stderr);
    lineOpen = false;
}

void ProgressBar::draw (double fractionDone, double audioSecondsDone, double now)
{
    lastDrawMs = now;
    const double elapsed = (now - startMs) * 0.001;
    // Half done fills 15 of the 30 cells; the clamp keeps a fraction outside 0 to 1 from
    // overfilling or underfilling the bar.
    const int filled = juce::jlimit (0, barWidth, (int) (fractionDone * barWidth));

    juce::String line;
    line << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled)
         << "] " << juce::String (juce::roundToInt (fractionDone * 100.0)).paddedLeft (' ', 3) << "%  "
         << minutesAndSeconds (elapsed) << " elapsed";

    if (elapsed > 0.0)
        line << "  " << QSP::oneDecimal (audioSecondsDone / elapsed) << "x realtime";

    // The trailing spaces cover what a longer previous line left behind, since the carriage return
    // does not erase it.
    std::fputs ((line + "   ").toRawUTF8(), stderr);
    std::fflush (stderr);
    lineOpen = true;
}
}
