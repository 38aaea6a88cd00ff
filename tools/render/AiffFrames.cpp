/*
 * Reads just enough of an AIFF or AIFF-C stream's chunk list to tell how many whole sample frames
 * its sound data really holds, and whether its encoding can be decoded. Both public functions find
 * chunks through the same walk, which starts at byte 12 and stops after 4096 chunks. Every read
 * puts the stream back at the position it had on entry, so the caller can hand the same stream on
 * to a reader.
 */
#include "AiffFrames.h"

namespace QSP::Render
{
namespace
{
    // Bounds the walk, so a corrupt list of many tiny chunks ends after this many headers instead
    // of running through the whole file.
    constexpr int maxChunks = 4096;

    struct Chunk
    {
        juce::int64 position; // of the chunk's header
        juce::uint32 size;
    };

    // readInt reads little-endian, so reading the name's four bytes the same way makes the two
    // values equal exactly when the characters match in file order.
    int fourCC (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); }

    /** The first chunk of this type within the file, by walking the chunk list; the stream's position is
        left where it was. */
    std::optional<Chunk> findChunk (juce::InputStream& stream, const char* type)
    {
        const auto restore = stream.getPosition();
        const auto fileLength = stream.getTotalLength();
        std::optional<Chunk> found;
        juce::int64 position = 12; // after "FORM", its size and "AIFF" or "AIFC"

        for (int chunks = 0; chunks < maxChunks && position + 8 <= fileLength; ++chunks)
        {
            stream.setPosition (position);
            const auto chunkType = stream.readInt();
            const auto size = (juce::uint32) stream.readIntBigEndian();

            if (chunkType == fourCC (type))
            {
                found = Chunk { position, size };
                break;
            }

            // AIFF pads chunks to an even length: a chunk of size 7 puts the next header 8 + 7 + 1
            // = 16 bytes on. A size of 0 still advances 8 bytes, so the walk always moves forward.
            position += 8 + (juce::int64) size + (size & 1);
        }

        stream.setPosition (restore);
        return found;
    }

    juce::String encodingName (const char* type)
    {
        // Compression types are matched in either the lower-case or the upper-case spelling.
        const auto is = [type] (const char* a, const char* b) { return std::memcmp (type, a, 4) == 0 || std::memcmp (type, b, 4) == 0; };

        if (is ("ulaw", "ULAW")) return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"));
        if (is ("alaw", "ALAW")) return "A-law";
        if (is ("ima4", "IMA4")) return "IMA ADPCM";
        if (is ("fl64", "FL64")) return "64-bit float";

        juce::String printable;
        for (int i = 0; i < 4; ++i)
            printable << (type[i] >= 32 && type[i] < 127 ? juce::String::charToString ((juce::juce_wchar) type[i]) : juce::String ("?"));
        return "compression type '" + printable + "'";
    }
}

std::optional<juce::int64> aiffFramesPresent (juce::InputStream& stream, int bytesPerFrame)
{
    if (bytesPerFrame <= 0)
        return std::nullopt;

    const auto chunk = findChunk (stream, "SSND");
    // The header, the offset field and the block-size field take 16 bytes, and all of them must
    // lie within the file.
    if (! chunk || chunk->position + 16 > stream.getTotalLength())
        return std::nullopt;

    const auto restore = stream.getPosition();
    stream.setPosition (chunk->position + 8);
    const auto offset = (juce::uint32) stream.readIntBigEndian();
    stream.setPosition (restore);

    const auto dataStart = chunk->position + 16 + (juce::int64) offset;
    // The chunk's size counts the offset and block-size fields (8 bytes) and the offset's padding.
    // For example, size 1008 with offset 0 declares 1000 bytes; if only 600 remain after
    // dataStart, 2-byte frames give 300.
    const auto declared = (juce::int64) chunk->size - 8 - (juce::int64) offset;
    const auto present = std::min (declared, stream.getTotalLength() - dataStart);
    // The clamp yields 0 when the data would start past the end of the file.
    return std::max<juce::int64> (0, present) / bytesPerFrame;
}

std::optional<juce::String> unsupportedAiffEncoding (juce::InputStream& stream)
{
    const auto restore = stream.getPosition();
    char form[12] = {};
    stream.setPosition (0);
    const auto got = stream.read (form, (int) sizeof (form));
    stream.setPosition (restore);

    // Plain AIFF is always PCM; only AIFF-C names an encoding, after the 18 bytes of the common fields.
    if (got != (int) sizeof (form) || std::memcmp (form, "FORM", 4) != 0 || std::memcmp (form + 8, "AIFC", 4) != 0)
        return std::nullopt;

    const auto chunk = findChunk (stream, "COMM");
    // The compression type comes after the 18 bytes of common fields, so a chunk needs 18 + 4 = 22
    // bytes to hold it.
    if (! chunk || chunk->size < 22)
        return std::nullopt;

    char type[4] = {};
    stream.setPosition (chunk->position + 8 + 18);
    const auto typeBytes = stream.read (type, 4);
    stream.setPosition (restore);
    if (typeBytes != 4)
        return std::nullopt;

    // These are the PCM and 32-bit float types; any other code is named as unsupported.
    for (const auto* readable : { "NONE", "twos", "sowt", "fl32", "FL32" })
        if (std::memcmp (type, readable, 4) == 0)
            return std::nullopt;

    return encodingName (type);
}
}
