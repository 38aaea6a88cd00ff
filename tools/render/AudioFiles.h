#pragma once

#include "CommandLine.h"
#include "PendingFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace QSP::Render
{
/** An opened input file: its reader, and what its header claimed. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 declaredLength = 0; // more than the reader's length when the data ends early

    bool endsEarly() const { return declaredLength > reader->lengthInSamples; }

    /** "" or a sentence saying how much of the declared data is there. */
    juce::String shortfall() const;
};

/** Opens a WAV, AIFF or FLAC file; throws ToolError naming `role` ("main", "sidechain") when it
    cannot, when its data cannot be decoded, or when it has more than two channels or no sample rate.
    A pipe or FIFO is read whole first; `stop` interrupts the wait for it. */
AudioInput openAudioInput (const juce::File& file, const juce::String& role, const std::atomic<bool>& stop);

/** Throws ToolError unless `output` can be written, is a regular file or a new name, and is none of
    `inputs`. Looks at names only: nothing is opened. */
void checkOutputTarget (const juce::File& output, const juce::String& option, const juce::Array<juce::File>& inputs);

/** A WAV file at a pending location. */
class WavOutput
{
public:
    WavOutput (const juce::File& target, double sampleRate, int numChannels, BitDepth depth);

    void write (const float* const* channels, int numSamples);

    /** Completes the header and syncs the file; throws ToolError naming the file when anything failed. */
    void finish();

    /** Moves the finished file into place (finishing it first if need be). */
    void commit();

private:
    PendingFile pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int channels;
};
}
