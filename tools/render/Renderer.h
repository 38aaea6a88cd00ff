#pragma once

#include "AudioFiles.h"
#include "plugin/PluginProcessor.h"
#include "Progress.h"
#include "RenderAnalysis.h"

namespace QSP::Render
{
/** Runs a main file, and optionally a sidechain file, through a processor block by block, the way a
    host bounces a track offline, and writes what comes out. */
class Renderer
{
public:
    /** Installs the bus layout: the sidechain bus enabled in stereo when there is a sidechain file,
        disabled (nothing routed) otherwise. Call after the parameters are set. */
    Renderer (QSP::PluginProcessor& processor, juce::AudioFormatReader& main,
              juce::AudioFormatReader* sidechain, int blockSize, bool trimLatency);

    /** Prepares the processor, processes every block and writes the output. `analysis` may be null.
        Throws ToolError when a file fails or `stop` becomes true. */
    void run (WavOutput& output, RenderAnalysis* analysis, ProgressBar& progress, const std::atomic<bool>& stop);

    /** Samples written: always the main file's length. */
    juce::int64 outputLength() const noexcept { return main.lengthInSamples; }

private:
    void readBlock (juce::AudioBuffer<float>& buffer, juce::int64 position, int numSamples);
    static void readInto (juce::AudioFormatReader& reader, const char* role, float* left, float* right,
                          juce::int64 position, int numSamples, juce::int64 endOfInput);

    QSP::PluginProcessor& processor;
    juce::AudioFormatReader& main;
    juce::AudioFormatReader* sidechain;
    int blockSize;
    bool trimLatency;
};
}
