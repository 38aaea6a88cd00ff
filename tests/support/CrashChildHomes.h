#pragma once

// The files a crashing child leaves in its own HOME, for the crash handling tests (engine/CrashLogTest.cpp
// with host stand-ins, host/CrashHandlingTest.cpp with the built plug-ins).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qsp::test
{
/** A fresh, empty HOME for one child, inside this test binary's own temporary HOME. */
inline std::filesystem::path freshChildHome()
{
    static int counter = 0;
    const auto home = std::filesystem::path (std::getenv ("HOME")) / ("child-" + std::to_string (++counter));
    std::filesystem::create_directories (home);
    return home;
}

/** Where the child's crash reports go, with XDG_CONFIG_HOME at HOME/.config. */
inline std::filesystem::path logFolderOf (const std::filesystem::path& home)
{
    return home / ".config" / "Velmora" / "Quellspan" / "Logs";
}

/** Everything in a folder, nothing when it does not exist. */
inline std::vector<std::filesystem::path> entriesOf (const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator (folder, ignored))
        entries.push_back (entry.path());
    return entries;
}

inline std::string readBytes (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace qsp::test
