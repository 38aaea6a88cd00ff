#include "AiffFrames.h"

namespace QSP::Render
{
namespace
{
    constexpr int maxChunks = 4096;
}

std::optional<juce::int64> aiffFramesPresent (juce::InputStream& stream, int bytesPerFrame)
{
    const auto restore = stream.getPosition();
    const auto fileLength = stream.getTotalLength();
    std::optional<juce::int64> frames;
    juce::int64 position = 12; // after "FORM", its size and "AIFF" or "AIFC"

    for (int chunks = 0; chunks < maxChunks && bytesPerFrame > 0 && position + 16 <= fileLength; ++chunks)
    {
        stream.setPosition (position);
        const auto type = stream.readInt();
        const auto size = (juce::uint32) stream.readIntBigEndian();

        if (type == (int) juce::ByteOrder::littleEndianInt ("SSND"))
        {
            const auto offset = (juce::uint32) stream.readIntBigEndian();
            const auto dataStart = position + 16 + (juce::int64) offset;
            const auto declared = (juce::int64) size - 8 - (juce::int64) offset;
            const auto present = std::min (declared, fileLength - dataStart);
            frames = std::max<juce::int64> (0, present) / bytesPerFrame;
            break;
        }

        position += 8 + (juce::int64) size + (size & 1);
    }

    stream.setPosition (restore);
    return frames;
}
}
