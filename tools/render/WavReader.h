#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace QSP::Render
{
/** Reads RIFF and RF64 WAV files as they really are, for files from anywhere: every chunk size is
    checked against the file's length, integer PCM of 1 to 32 valid bits is read by its container
    (12 bits in 16-bit containers read as 16-bit), 32-bit float as float. A data chunk that claims
    more than the file holds is read as far as whole frames go; declaredLength() keeps the claim. */
class WavReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of `stream`, which must be seekable and know its length. Throws ToolError
        with `what` (e.g. "main file x.wav") in the message when the file cannot be read as WAV. */
    WavReader (juce::InputStream* stream, const juce::String& what);

    /** Frames the data chunk's size claims; more than lengthInSamples when the file ends early. */
    juce::int64 declaredLength() const noexcept { return declaredFrames; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True when the stream starts like a WAV file (RIFF or RF64 with WAVE). */
    static bool looksLikeWav (const char* header, size_t size);

private:
    void convert (const char* source, int* const* dest, int numDestChannels, int offset, int frames) const;

    juce::int64 dataStart = 0, declaredFrames = 0;
    int bytesPerSample = 0, bytesPerFrame = 0;
    std::vector<char> scratch;
    int scratchFrames = 1;
};
}
