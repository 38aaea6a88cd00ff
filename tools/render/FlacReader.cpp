/*
 * Reads FLAC through libFLAC's stream decoder as a JUCE AudioFormatReader. The constructor runs
 * scan, which decodes the entire stream once without keeping samples, to learn the stream info,
 * count the samples that decode before any error, and refuse damaged data; it then restarts the
 * decoder for real reads. readSamples decodes one frame at a time into a per-channel reservoir and
 * copies out of it, restarting from the start of the stream whenever an earlier position is asked
 * for. The static callbacks get `this` as client data and forward to the object, and the
 * `scanning` flag switches them between counting and storing.
 */
#include "FlacReader.h"
#include "ToolError.h"

namespace QSP::Render
{
FlacReader::FlacReader (juce::InputStream* stream, const juce::String& what)
    : juce::AudioFormatReader (stream, "FLAC"), owner (FLAC__stream_decoder_new()), decoder (owner.get())
{
    if (decoder == nullptr)
        failFile ("cannot read " + what + ": out of memory for the FLAC decoder");

    // scan must come first: stream info, channel count, bit depth and the reservoir's channel
    // vectors are taken only while scanning.
    scan (what);

    // This second start rewinds to byte 0 and consumes the metadata again, leaving the decoder
    // before the first audio frame for readSamples.
    if (! startDecoding())
        failFile ("cannot read " + what + ": the FLAC decoder did not start again");
}

bool FlacReader::looksLikeFlac (const char* header, size_t size)
{
    // The first four bytes of a FLAC stream are the marker "fLaC".
    return size >= 4 && std::memcmp (header, "fLaC", 4) == 0;
}

bool FlacReader::startDecoding()
{
    // Ends any earlier decoding session so init can run again; the reservoir is emptied so that
    // its start of 0 matches the stream's start.
    FLAC__stream_decoder_finish (decoder);
    reservoirStart = 0;
    reservoirLength = 0;
    readError = false;

    // Only a read callback is given, with no seek, tell, length or end callbacks, so the decoder
    // cannot seek: going back means decoding again from byte 0. If the rewind fails, nothing after
    // it runs.
    return input->setPosition (0)
           && FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr, writeCallback,
                                                metadataCallback, errorCallback, this)
                  == FLAC__STREAM_DECODER_INIT_STATUS_OK
           && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
}

void FlacReader::scan (const juce::String& what)
{
    scanning = true;
    const bool started = startDecoding();

    if (! started || ! haveStreamInfo)
        failFile ("cannot read " + what + ": not a valid FLAC stream");

    // Decodes every frame; while scanning, takeFrame only counts samples and frames after an
    // error.
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
    const bool reachedEnd = FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    FLAC__stream_decoder_finish (decoder);
    scanning = false;

    // An error followed by more good frames is damage inside the file. An error with at most the bad
    // frame after it (which the decoder may hand over as silence) is where a truncated file stops.
    const bool damaged = framesBeforeError >= 0 && framesAfterError > 1;
    // For 4096-sample frames with an error after three good frames, this is 12288; with no error
    // it is every sample decoded.
    const auto goodFrames = framesBeforeError >= 0 ? framesBeforeError : framesDecoded;

    // An error with only the bad frame after it is accepted as a truncated end; a header that
    // declares samples while none decode is refused. A stream declaring zero samples and holding
    // none is accepted as empty.
    if (! decoded || ! reachedEnd || damaged || (goodFrames == 0 && declaredFrames > 0))
        failFile ("cannot read " + what + ": undecodable FLAC data after sample " + juce::String (goodFrames)
                  + (framesBeforeError >= 0 ? " (" + juce::String (FLAC__StreamDecoderErrorStatusString[firstError]) + ")"
                                            : juce::String()));

    // Readers see only the good samples, so a truncated file reads up to where its data stops.
    lengthInSamples = goodFrames;
    if (declaredFrames == 0)
        declaredFrames = goodFrames; // the header left the length open
}

// clearSamplesBeyondAvailableLength zeroes any part of the request past lengthInSamples and
// shortens numSamples to match, so those samples are never decoded.
bool FlacReader::readSamples (int* const* dest, int numDestChannels, int offset, juce::int64 start, int numSamples)
{
    clearSamplesBeyondAvailableLength (dest, numDestChannels, offset, start, numSamples, lengthInSamples);

    // An earlier position means decoding again from the start; a later one is reached by the loop
    // decoding and dropping frames.
    if (start < reservoirStart && ! startDecoding())
        return false;

    while (numSamples > 0)
    {
        const auto reservoirEnd = reservoirStart + reservoirLength;

        // The request lies past the current frame, so the reservoir moves to the next frame's
        // first sample and one more frame is decoded. The end of the stream, a failed decode or an
        // error flagged by errorCallback ends the read with false.
        if (start >= reservoirEnd)
        {
            reservoirStart = reservoirEnd;
            reservoirLength = 0;

            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                || ! FLAC__stream_decoder_process_single (decoder) || readError)
                return false;
            continue;
        }

        // With the reservoir at 8192 holding 4096 samples and a request for 5000 from 10000, from
        // is 1808 and count is 2288; the loop then decodes the next frame for the rest.
        const auto from = (int) (start - reservoirStart);
        const auto count = (int) std::min<juce::int64> (numSamples, reservoirEnd - start);

        // Destination channels that are null are skipped.
        for (int c = 0; c < std::min (numDestChannels, (int) numChannels); ++c)
            if (dest[c] != nullptr)
                std::copy_n (reservoir[(size_t) c].data() + from, count, dest[c] + offset);

        offset += count;
        start += count;
        numSamples -= count;
    }

    return true;
}

FLAC__StreamDecoderWriteStatus FlacReader::takeFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
{
    const auto size = (int) frame.header.blocksize;

    // During the scan the mismatch is recorded as the first error and decoding goes on; while
    // reading, it flags readError and aborts the decode.
    if (frame.header.channels != numChannels || frame.header.bits_per_sample != bitsPerSample)
    {
        // A frame that contradicts the stream's header counts as damage.
        errorCallback (decoder, FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM, this);
        return scanning ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    if (scanning)
    {
        framesDecoded += size;
        if (framesBeforeError >= 0)
            ++framesAfterError;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Shifts each sample up to fill 32 bits, the scale JUCE's integer sample format uses: a 16-bit
    // sample of 1 becomes 65536. The shift is done on an unsigned value so negative samples shift
    // under defined rules.
    const int shift = 32 - (int) bitsPerSample;

    for (size_t c = 0; c < reservoir.size(); ++c)
    {
        auto& out = reservoir[c];
        out.resize ((size_t) size);
        for (int i = 0; i < size; ++i)
            out[(size_t) i] = (int) ((juce::uint32) buffer[c][i] << shift);
    }

    // readSamples has already set reservoirStart to this frame's first sample.
    reservoirLength = size;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

FLAC__StreamDecoderReadStatus FlacReader::readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);
    // Caps one read at 1 MiB so the byte count fits the int that read takes.
    const auto wanted = (int) std::min<size_t> (*bytes, 1 << 20);
    const auto got = reader.input->read (buffer, wanted);

    *bytes = (size_t) std::max (0, got);
    // Both a read of nothing and a read error end the stream for the decoder.
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus FlacReader::writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[], void* self)
{
    return static_cast<FlacReader*> (self)->takeFrame (*frame, buffer);
}

void FlacReader::metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);

    // Only the STREAMINFO block from the scan is used; the second start's metadata and other block
    // types change nothing.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || ! reader.scanning)
        return;

    const auto& info = metadata->data.stream_info;
    reader.haveStreamInfo = true;
    reader.sampleRate = info.sample_rate;
    reader.numChannels = info.channels;
    reader.bitsPerSample = info.bits_per_sample;
    reader.declaredFrames = (juce::int64) info.total_samples;
    // One sample vector per channel; takeFrame resizes each to the frame's size.
    reader.reservoir.assign (info.channels, {});
}

void FlacReader::errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
{
    auto& reader = *static_cast<FlacReader*> (self);

    // During the scan only the first error is kept, with the number of samples decoded before it;
    // later ones show up only as frames counted after it.
    if (reader.scanning && reader.framesBeforeError < 0)
    {
        reader.framesBeforeError = reader.framesDecoded;
        reader.firstError = status;
    }
    else if (! reader.scanning)
    {
        // The file changed since it was scanned: a failure, not a gap.
        reader.readError = true;
        // Emptying the reservoir keeps a frame the decoder rejected from being copied; readSamples
        // then sees readError and returns false.
        reader.reservoirLength = 0;
    }
}
}
