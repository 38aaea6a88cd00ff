#include "FilePaths.h"

#include <climits>
#include <optional>
#include <cstdlib>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    // The kernel's own limit on links followed in one lookup (ELOOP).
    constexpr int maxLinksFollowed = 40;

    std::optional<std::string> realPath (const std::string& path)
    {
        char resolved[PATH_MAX];
        if (::realpath (path.c_str(), resolved) == nullptr)
            return std::nullopt;
        return std::string (resolved);
    }

    std::optional<std::string> linkTarget (const std::string& path)
    {
        char target[PATH_MAX];
        const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
        if (length < 0)
            return std::nullopt;
        return std::string (target, (size_t) length);
    }

    std::string folderOf (const std::string& path) { return path.substr (0, path.find_last_of ('/') + 1); }
    std::string nameOf (const std::string& path) { return path.substr (path.find_last_of ('/') + 1); }

    std::string joined (const std::string& folder, const std::string& name)
    {
        return folder + (folder.back() == '/' ? "" : "/") + name;
    }

    std::string absolute (const juce::String& text)
    {
        const auto path = text.toStdString();
        return path.front() == '/' ? path : juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() + "/" + path;
    }
}

juce::File resolvePath (const juce::String& text)
{
    const auto path = absolute (text);
    const auto name = nameOf (path);

    if (name.empty() || name == "." || name == "..")
        if (const auto whole = realPath (path))
            return juce::File (*whole);

    // The folder as the kernel resolves it; the name itself stays, so a link given as input is opened
    // as given (a /dev/fd link to a pipe, say).
    if (const auto folder = realPath (folderOf (path)))
        return juce::File (joined (*folder, name));

    // A missing folder: keep the text; opening it names the problem.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::File resolveOutputPath (const juce::String& text)
{
    auto file = resolvePath (text);

    for (int links = 0; links < maxLinksFollowed; ++links)
    {
        const auto path = file.getFullPathName().toStdString();
        const auto target = linkTarget (path);
        if (! target)
            return file;

        const auto folder = folderOf (path);
        file = resolvePath (juce::String (target->front() == '/' ? *target : folder + *target));
    }

    return file; // a loop of links: writing to it fails with the system's own message
}

juce::String describeFileKind (mode_t mode)
{
    if (S_ISDIR (mode))  return "a folder";
    if (S_ISFIFO (mode)) return "a FIFO";
    if (S_ISCHR (mode))  return "a character device";
    if (S_ISBLK (mode))  return "a block device";
    if (S_ISSOCK (mode)) return "a socket";
    if (S_ISLNK (mode))  return "a link";
    return "not a regular file";
}
}
