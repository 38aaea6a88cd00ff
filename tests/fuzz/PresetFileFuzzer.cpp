// Loads arbitrary bytes as a user preset file, as a preset shared by someone else (or damaged) would be.
#include "FuzzSupport.h"

#include <cstdio>

namespace
{
// Plain stdio: JUCE's file streams sync to disk on every flush, which would slow the run down a hundredfold.
bool writeFile (const juce::File& file, const uint8_t* data, size_t size)
{
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite (data, 1, size, out) == size;
    return std::fclose (out) == 0 && written;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = qsp::fuzz::processor();
    auto& manager = p.getPresetManager();

    if (manager.createUserPresetDirectory().failed()
        || ! writeFile (manager.getUserPresetDirectory().getChildFile ("fuzz.velmorapreset"), data, size))
        std::abort();

    manager.refreshUserPresets();
    if (manager.getUserPresets().size() != 1)
        std::abort();

    manager.loadUserPreset (0);
    qsp::fuzz::checkParametersAreUsable (p);

    if (manager.getCurrentUserIndex() == 0 && manager.isModified())
        std::abort();

    return 0;
}
