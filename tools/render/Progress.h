#pragma once

#include <juce_core/juce_core.h>

namespace QSP::Render
{
/** A one-line progress bar with elapsed time and realtime factor on stderr, redrawn a few times a
    second. Disabled, it draws nothing: with --quiet, or when stderr is not a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);

    /** Ends a bar left unfinished by a failure, so the error message gets a line of its own. */
    ~ProgressBar();

    /** True when stderr is a terminal a person is watching. */
    static bool stderrIsTerminal();

    void update (double fractionDone, double audioSecondsDone);
    void finish (double audioSecondsDone);

private:
    void draw (double fractionDone, double audioSecondsDone, double now);

    bool enabled;
    double startMs;
    double lastDrawMs = 0.0;
    bool lineOpen = false;
};
}
