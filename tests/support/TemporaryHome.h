#pragma once

// A fresh HOME for a test or fuzz process, set before JUCE first looks at it, so presets, crash logs and
// settings never touch the user's own folders.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qsp::test
{
/** Creates a temporary folder and points HOME and XDG_CONFIG_HOME at it; returns it, or an empty path
    when it could not be created. */
inline std::string useTemporaryHome (const char* prefix)
{
    std::string pattern = std::string ("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    return pattern;
}

inline void removeTemporaryHome (const std::string& home)
{
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}
}
