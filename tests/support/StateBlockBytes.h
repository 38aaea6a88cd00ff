#pragma once

// Saved state blocks built byte by byte, as the plug-in writes them or damaged on purpose.

#include <juce_core/juce_core.h>

#include <string>

namespace qsp::test
{
/** A state block around the given document bytes: the magic, the length field the writer would set,
    the bytes and the closing zero. */
inline juce::MemoryBlock blockAroundBytes (const std::string& documentBytes, const char* magic = "VC2!")
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.write (magic, 4);
        out.writeInt ((int) documentBytes.size());
        out.write (documentBytes.data(), documentBytes.size());
        out.writeByte (0);
    }
    return block;
}
}
