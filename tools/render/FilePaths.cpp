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
}

juce::File resolvePath (const juce::String& text)
{
    auto path = text.toStdString();
    if (path.front() != '/')
        path = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() + "/" + path;

    for (int links = 0; links <= maxLinksFollowed; ++links)
    {
        if (const auto existing = realPath (path))
            return juce::File (*existing);

        // Not there (yet): resolve the folder, and follow the name if it is a dangling link.
        const auto folder = realPath (folderOf (path));
        if (! folder)
            break;

        const auto name = nameOf (path);
        const auto inFolder = *folder + (folder->back() == '/' ? "" : "/") + name;
        const auto target = linkTarget (inFolder);

        if (! target || name.empty() || name == "." || name == "..")
            return juce::File (inFolder);

        path = target->front() == '/' ? *target : *folder + "/" + *target;
    }

    // A missing folder or a loop of links: keep the text; opening it names the problem.
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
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
