/*
 * Reads WAV and RF64 files as a juce::AudioFormatReader. The constructor walks the RIFF chunk list
 * once, parsing the format chunk and, for RF64, the ds64 sizes, until it reaches the data chunk.
 * It then refuses any encoding other than 8 to 32-bit integer PCM or 32-bit float, and fills in
 * the reader's channel count, rate and length. readSamples reads whole frames through a bounded
 * scratch buffer. convert then spreads each interleaved frame into the caller's channels, as
 * left-justified 32-bit integers or as float bit patterns.
 */
#include "WavReader.h"
#include "ToolError.h"

namespace QSP::Render
{
namespace
{
    constexpr int maxChunksBeforeData = 4096; // a file of tiny chunks is refused instead of walked for ever
    // Bounded in bytes, not frames: a header may declare thousands of channels before they are refused.
    constexpr int scratchBytes = 1 << 16;

    constexpr juce::uint16 formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

    // The tail shared by every WAVE_FORMAT_EXTENSIBLE sub-format GUID; its first two bytes are the format tag.
    constexpr unsigned char guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

    // Little-endian, as RIFF stores numbers: bytes 0x34 0x12 give 0x1234. u32 and u64 combine two
    // halves the same way.
    juce::uint16 u16 (const unsigned char* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 u32 (const unsigned char* p) { return (juce::uint32) u16 (p) | ((juce::uint32) u16 (p + 2) << 16); }
    juce::uint64 u64 (const unsigned char* p) { return (juce::uint64) u32 (p) | ((juce::uint64) u32 (p + 4) << 32); }

    // Bytes outside printable ASCII show as '?', so a damaged chunk name still prints as four
    // readable characters.
    juce::String chunkName (const unsigned char* p)
    {
        juce::String name;
        for (int i = 0; i < 4; ++i)
            name << (p[i] >= 32 && p[i] < 127 ? juce::String::charToString ((juce::juce_wchar) p[i]) : juce::String ("?"));
        return name;
    }

    // Names a few common tags for the error message. Any other tag is shown in hex padded to four
    // digits, for example 0x161 as 'format tag 0x0161'.
    juce::String encodingName (juce::uint16 tag)
    {
        switch (tag)
        {
            case 0x0002: return "Microsoft ADPCM";
            case 0x0006: return "A-law";
            case 0x0007: return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"));
            case 0x0011: return "IMA ADPCM";
            case 0x0050: return "MPEG";
            case 0x0055: return "MPEG layer 3";
            default: break;
        }
        return "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
    }

    /** Reads exactly `size` bytes at `position`, or fails naming what was being read. */
    void readAt (juce::InputStream& in, juce::int64 position, void* dest, int size, const juce::String& what,
                 const juce::String& part)
    {
        // A failed seek and a short read are reported alike.
        if (! in.setPosition (position) || in.read (dest, size) != size)
            failFile ("cannot read " + what + ": the file ends inside its " + part);
    }

    struct Format
    {
        // The declaration order (tag, channels, blockAlign, bits, validBits, then rate) is the
        // order the brace initialiser in parseFormat relies on.
        juce::uint16 tag = 0, channels = 0, blockAlign = 0, bits = 0, validBits = 0;
        juce::uint32 rate = 0;
    };

    Format parseFormat (juce::InputStream& in, juce::int64 position, juce::uint32 size, const juce::String& what)
    {
        if (size < 16)
            failFile ("cannot read " + what + ": its format chunk is too short (" + juce::String (size) + " bytes)");

        // The buffer is zero-filled, so a chunk shorter than 40 bytes leaves the unread fields at
        // zero. Bytes past 40 are never read.
        unsigned char b[40] = {};
        const auto length = (int) std::min<juce::uint32> (size, sizeof (b));
        readAt (in, position, b, length, what, "format chunk");

        // These are the offsets of the standard fmt chunk: tag at 0, channels at 2, rate at 4,
        // block align at 12, bits at 14. validBits starts equal to bits and changes only in the
        // extensible form.
        Format f { u16 (b), u16 (b + 2), u16 (b + 12), u16 (b + 14), u16 (b + 14), u32 (b + 4) };

        if (f.tag == formatExtensible)
        {
            if (length < 40)
                failFile ("cannot read " + what + ": its extensible format chunk is too short (" + juce::String (size) + " bytes)");

            // The extensible form adds the valid bits at offset 18 and the sub-format GUID at 24.
            f.validBits = u16 (b + 18);
            // A GUID whose tail does not match becomes tag 0xffff, which then fails as an
            // unsupported format tag.
            f.tag = std::memcmp (b + 26, guidTail, sizeof (guidTail)) == 0 ? u16 (b + 24) : (juce::uint16) 0xffff;
        }

        return f;
    }

    [[noreturn]] void unsupported (const juce::String& what, const juce::String& encoding)
    {
        failFile ("cannot read " + what + ": unsupported WAV encoding (" + encoding
                  + "); integer PCM of 8 to 32 bits and 32-bit float can be read");
    }
}

bool WavReader::looksLikeWav (const char* header, size_t size)
{
    // Checks only the 12-byte RIFF or RF64 header with the WAVE form type; the chunks are not
    // examined.
    return size >= 12 && (std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0)
           && std::memcmp (header + 8, "WAVE", 4) == 0;
}

WavReader::WavReader (juce::InputStream* stream, const juce::String& what)
    : juce::AudioFormatReader (stream, "WAV")
{
    const auto fileLength = input->getTotalLength();
    unsigned char header[12];
    readAt (*input, 0, header, 12, what, "header");
    const bool rf64 = std::memcmp (header, "RF64", 4) == 0;

    juce::uint64 rf64DataSize = 0;
    std::optional<Format> format;
    std::optional<juce::uint64> dataSize;
    // The chunk list starts right after the 12-byte header.
    juce::int64 position = 12;

    // The loop leaves only at the data chunk; every other pass either advances to the next chunk
    // or fails.
    for (int chunks = 0; ! dataSize; ++chunks)
    {
        if (chunks == maxChunksBeforeData)
            failFile ("cannot read " + what + ": more than " + juce::String (maxChunksBeforeData) + " chunks before the audio data");

        // Fewer than 8 bytes left means there is room for no further chunk header. The message
        // tells whether a format chunk had been found.
        if (position + 8 > fileLength)
            failFile ("cannot read " + what + ": " + (format ? "it has no audio data" : "it has no format chunk"));

        unsigned char chunk[8];
        readAt (*input, position, chunk, 8, what, "chunk list");
        const auto name = chunkName (chunk);
        const juce::uint32 size = u32 (chunk + 4);
        const auto body = position + 8;

        if (name == "data")
        {
            if (! format)
                failFile ("cannot read " + what + ": the audio data comes before the format chunk");
            dataStart = body;
            // RF64 writes 0xffffffff as the data chunk's size and keeps the real 64-bit size in
            // ds64. rf64DataSize stays 0 if no ds64 chunk came first.
            dataSize = rf64 && size == 0xffffffffu ? rf64DataSize : size;
            break;
        }

        // Any other chunk must fit in the file: a size past the end means the file cannot be trusted.
        if (body + (juce::int64) size > fileLength)
            failFile ("cannot read " + what + ": its '" + name + "' chunk claims " + juce::String ((juce::int64) size)
                      + " bytes, more than the file holds");

        if (name == "fmt ")
            format = parseFormat (*input, body, size, what);
        else if (name == "ds64" && rf64 && size >= 16)
        {
            unsigned char sizes[16];
            readAt (*input, body, sizes, 16, what, "ds64 chunk");
            // The ds64 body holds the RIFF size at offset 0 and the data size at offset 8.
            rf64DataSize = u64 (sizes + 8);
        }

        // Chunks are padded to an even length, so a 7-byte chunk is followed by one pad byte and
        // the next header starts at body + 8.
        position = body + size + (size & 1);
    }

    // A format is certain here, because the data branch fails without one.
    const auto& f = *format;

    if (f.channels == 0)
        failFile ("cannot read " + what + ": it has no channels");

    // Float must be 32-bit. Any tag besides float and PCM is refused by name, including an
    // extensible GUID that did not match.
    if (f.tag == formatFloat && f.bits == 32)
        usesFloatingPointData = true;
    else if (f.tag == formatFloat)
        unsupported (what, juce::String (f.bits) + "-bit float");
    else if (f.tag != formatPcm)
        unsupported (what, encodingName (f.tag));
    else if (f.bits < 1 || f.bits > 32 || f.validBits < 1 || f.validBits > f.bits)
        unsupported (what, juce::String (f.validBits) + "-bit PCM in " + juce::String (f.bits) + "-bit containers");

    // Containers round up to whole bytes: 24 bits give 3, and 12 bits give 2.
    bytesPerSample = (f.bits + 7) / 8;
    bytesPerFrame = bytesPerSample * f.channels;

    // Block align must match the computed frame size, since it sets the stride between frames. For
    // example, 2 channels of 24 bits need 6 bytes per frame.
    if (f.blockAlign != bytesPerFrame)
        failFile ("cannot read " + what + ": its format chunk is inconsistent (" + juce::String (f.channels) + " channels of "
                  + juce::String (f.bits) + " bits, but " + juce::String (f.blockAlign) + " bytes a frame)");

    numChannels = f.channels;
    sampleRate = f.rate;
    // Reports the valid bits, not the container size.
    bitsPerSample = (unsigned int) f.validBits;

    // Counts the bytes that actually follow the data chunk's header.
    const auto available = (juce::uint64) std::max<juce::int64> (0, fileLength - dataStart);
    // declaredFrames counts what the header promises; lengthInSamples counts only what the file
    // holds. For example, 1000 declared bytes of 4-byte frames with 600 bytes present give 250
    // declared and 150 readable frames.
    declaredFrames = (juce::int64) (*dataSize / (juce::uint64) bytesPerFrame);
    lengthInSamples = (juce::int64) (std::min (*dataSize, available) / (juce::uint64) bytesPerFrame);
    // Scratch holds as many whole frames as fit in 64 KiB, and at least one: 4-byte frames give
    // 16384.
    scratchFrames = std::max (1, scratchBytes / bytesPerFrame);
    scratch.resize ((size_t) (scratchFrames * bytesPerFrame));
}

bool WavReader::readSamples (int* const* dest, int numDestChannels, int offset, juce::int64 start, int numSamples)
{
    // JUCE's helper zeroes any part of the request past lengthInSamples and shrinks numSamples to
    // the part that exists.
    clearSamplesBeyondAvailableLength (dest, numDestChannels, offset, start, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    // Frames have a fixed size, so a sample index maps straight to a byte offset from dataStart.
    if (! input->setPosition (dataStart + start * bytesPerFrame))
        return false;

    while (numSamples > 0)
    {
        // Reads in scratch-sized pieces, so a large request needs no large buffer.
        const int frames = std::min (numSamples, scratchFrames);
        const int bytes = frames * bytesPerFrame;

        // A short read here means the file shrank after it was opened: a failure, not silence.
        if (input->read (scratch.data(), bytes) != bytes)
            return false;

        convert (scratch.data(), dest, numDestChannels, offset, frames);
        offset += frames;
        numSamples -= frames;
    }

    return true;
}

// Deinterleaves one scratch block: channel c of frame i sits at byte i·bytesPerFrame +
// c·bytesPerSample.
void WavReader::convert (const char* source, int* const* dest, int numDestChannels, int offset, int frames) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (source);
    // Destination channels beyond the file's channel count are not written here.
    const int channels = std::min (numDestChannels, (int) numChannels);

    for (int c = 0; c < channels; ++c)
    {
        // A null destination pointer means that channel is not wanted.
        if (dest[c] == nullptr)
            continue;

        auto* out = dest[c] + offset;
        const auto* in = bytes + c * bytesPerSample;

        for (int i = 0; i < frames; ++i, in += bytesPerFrame)
        {
            // Samples are left-justified in their containers, so the container's top bits are the value.
            juce::uint32 word = 0;
            switch (bytesPerSample)
            {
                // XOR with 0x80 turns unsigned 8-bit into signed: 0x80 (silence) becomes 0, and
                // 0xff becomes 0x7f.
                case 1: word = (juce::uint32) (in[0] ^ 0x80) << 24; break; // 8-bit WAV is unsigned
                case 2: word = (juce::uint32) u16 (in) << 16; break;
                // Three bytes b0 b1 b2 become the word b2 b1 b0 00, which puts the 24-bit value at
                // the top of the word.
                case 3: word = ((juce::uint32) u16 (in) << 8) | ((juce::uint32) in[2] << 24); break;
                default: word = u32 (in); break;
            }
            // memcpy stores the word without an aliasing cast. When usesFloatingPointData is set,
            // these 4 bytes are the float itself.
            std::memcpy (out + i, &word, sizeof (word)); // float data keeps its bit pattern
        }
    }
}
}
