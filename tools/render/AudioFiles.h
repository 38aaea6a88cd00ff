#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QSP::Render
{
/** Opens a WAV, AIFF or FLAC file; throws ToolError naming `role` ("main", "sidechain") when it cannot,
    or when the file has more than two channels or no sample rate. */
std::unique_ptr<juce::AudioFormatReader> openAudioInput (juce::AudioFormatManager& formats,
                                                         const juce::File& file, const juce::String& role);

/** Throws ToolError unless `output` can be written and is none of `inputs`. */
void checkOutputTarget (const juce::File& output, const juce::String& option, const juce::Array<juce::File>& inputs);

/** A file being written under a temporary name next to its target. Nothing appears at the target
    until commit(); destroying it uncommitted (a failure, an interrupt) removes the temporary file. */
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);

    const juce::File& getTemporaryFile() const noexcept { return temporary.getFile(); }
    const juce::File& getTarget() const noexcept { return temporary.getTargetFile(); }

    /** Moves the finished file over the target; throws ToolError when it cannot. */
    void commit();

private:
    juce::TemporaryFile temporary;
};

/** A WAV file at a pending location. */
class WavOutput
{
public:
    WavOutput (const juce::File& target, double sampleRate, int numChannels, BitDepth depth);

    void write (const float* const* channels, int numSamples);

    /** Completes the header and moves the file into place. */
    void commit();

private:
    PendingFile pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int channels;
};
}
