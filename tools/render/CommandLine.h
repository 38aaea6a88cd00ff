#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace QSP::Render
{
/** One `--set ID=VALUE`, kept as typed: the parameter decides how to read the value. */
struct SettingArgument
{
    juce::String id;
    juce::String value;
};

enum class BitDepth { int16, int24, float32 };

struct Options
{
    juce::File mainFile, sidechainFile, outFile, reportFile, plotFile;
    juce::String presetName;
    std::vector<SettingArgument> settings;
    int blockSize = 512;
    bool trimLatency = true;
    BitDepth bitDepth = BitDepth::int24;
    int plotWidth = 1200;
    int plotHeight = 800;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;

    bool hasSidechain() const { return sidechainFile != juce::File(); }
    bool wantsReport() const { return reportFile != juce::File(); }
    bool wantsPlot() const { return plotFile != juce::File(); }
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;
inline constexpr int minPlotSide = 200;
inline constexpr int maxPlotSide = 8192;

/** Reads the arguments (without the program name); throws ToolError on anything it cannot use.
    --help and --version win over everything else, so they work next to a broken command line. */
Options parseCommandLine (const juce::StringArray& args);

/** The --help text; `parameterTable` and `presetList` come from the processor so they never go stale. */
juce::String helpText (const juce::String& parameterTable, const juce::String& presetList);

juce::String bitDepthName (BitDepth depth);
}
