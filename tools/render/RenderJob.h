#pragma once

#include "CommandLine.h"

#include <atomic>

namespace QSP::Render
{
/** Renders as `options` say: opens and checks every file, applies the settings, processes, and
    moves the output, report and picture into place only when all of them are complete.
    Throws ToolError on any failure, or when `stop` becomes true; nothing is left behind then. */
void runRenderJob (const Options& options, const std::atomic<bool>& stop);
}
