#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

namespace QSP::Render
{
/** Reads FLAC files as they really are. Opening decodes the whole stream once, checking each frame's
    CRC (not the MD5 signature, which would cost a third more): data that cannot be decoded fails
    there, and a stream that stops early (a truncated file) is read up to the last good frame, with
    declaredLength() keeping the length its header claims. Reading is sequential, as the renderer reads. */
class FlacReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of `stream`, which must be seekable. Throws ToolError with `what` (e.g.
        "main file x.flac") in the message when the stream cannot be decoded. */
    FlacReader (juce::InputStream* stream, const juce::String& what);

    juce::int64 declaredLength() const noexcept { return declaredFrames; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    static bool looksLikeFlac (const char* header, size_t size);

private:
    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void*);
    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame*,
                                                         const FLAC__int32* const buffer[], void*);
    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*);
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

    bool startDecoding();
    void scan (const juce::String& what);
    FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[]);

    struct DecoderDeleter
    {
        void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
    };

    // Owned by a member, so a constructor that throws still frees it.
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> owner;
    FLAC__StreamDecoder* decoder = nullptr;
    juce::int64 declaredFrames = 0;

    // While scanning: what was decoded before and after the first error.
    bool scanning = false, haveStreamInfo = false;
    juce::int64 framesDecoded = 0, framesBeforeError = -1;
    int framesAfterError = 0;
    FLAC__StreamDecoderErrorStatus firstError {};

    // While reading: the latest decoded frame, left-justified to 32 bits.
    std::vector<std::vector<int>> reservoir;
    juce::int64 reservoirStart = 0;
    int reservoirLength = 0;
    bool readError = false;
};
}
