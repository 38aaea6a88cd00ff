#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace QSP::Render
{
/** Whole frames of `bytesPerFrame` that an AIFF stream's sound data chunk really holds, which is
    fewer than its header says when the file was cut short. Nothing when no such chunk is found
    within the file. Walks the chunk list only; the stream's position is left where it was. */
std::optional<juce::int64> aiffFramesPresent (juce::InputStream& stream, int bytesPerFrame);

/** The name of an AIFF-C encoding that cannot be read ("µ-law", "A-law", "IMA ADPCM", "64-bit float",
    or its compression type); nothing for PCM, 32-bit float, or a stream that is no AIFF-C. */
std::optional<juce::String> unsupportedAiffEncoding (juce::InputStream& stream);
}
