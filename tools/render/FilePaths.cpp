/*
 * Converts file names between raw bytes and juce::String without loss, and resolves command-line
 * paths the way the kernel would. fromNative decodes each valid UTF-8 sequence and turns every
 * other byte into a code point from U+DC80 to U+DCFF; nativePath turns those back into single
 * bytes, and displayText shows them as "\xNN" for messages. Because the validator refuses encoded
 * surrogates, no decoded character can collide with an escape, so nativePath gives back exactly
 * the bytes fromNative was given. resolvePath makes a path absolute and lets realpath resolve its
 * folder, and resolveOutputPath then follows final links with readlink.
 */
#include "FilePaths.h"

#include <climits>
#include <cstring>
#include <vector>
#include <optional>
#include <cstdlib>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    // The kernel's own limit on links followed in one lookup (ELOOP).
    constexpr int maxLinksFollowed = 40;

    // Byte b from 0x80 up maps to firstEscapedByte - 0x80 + b: 0xE9 becomes U+DCE9. Bytes below
    // 0x80 are always valid UTF-8, so they never need escaping.
    constexpr juce::juce_wchar firstEscapedByte = 0xdc80, lastEscapedByte = 0xdcff;

    std::optional<std::string> realPath (const std::string& path)
    {
        // Fails (nullopt) when any part of the path is missing, which callers use to fall back to
        // less resolution.
        char resolved[PATH_MAX];
        if (::realpath (path.c_str(), resolved) == nullptr)
            return std::nullopt;
        return std::string (resolved);
    }

    /** The length of the valid UTF-8 sequence at `p` (at most `available` bytes), or 0. */
    size_t validSequenceLength (const unsigned char* p, size_t available) noexcept
    {
        const auto c = p[0];
        // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and continuation bytes met as a lead, get length
        // 0 and are escaped one by one.
        size_t length = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3
                      : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        // A sequence cut short by the end of the string is refused, so each of its bytes is
        // escaped.
        if (length == 0 || length > available)
            return 0;

        for (size_t i = 1; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return 0;

        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] >= 0xa0) || (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90))
            return 0;
        // Only fully checked sequences reach here, so the caller's decoder reads exactly this many
        // bytes.
        return length;
    }

    // The qualified name is needed: unqualified, lookup would find this overload first, and const
    // char* converts to std::string, so it would call itself.
    juce::String fromNative (const std::string& bytes) { return QSP::Render::fromNative (bytes.c_str()); }

    std::optional<std::string> linkTarget (const std::string& path)
    {
        char target[PATH_MAX];
        // readlink does not terminate the text, so the returned length is used explicitly. It
        // fails for a name that is not a link or does not exist, which is what ends the loop in
        // resolveOutputPath.
        const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
        if (length < 0)
            return std::nullopt;
        return std::string (target, (size_t) length);
    }

    // "/a/b.wav" splits into "/a/" and "b.wav". Without any '/', find_last_of's npos plus one
    // wraps to 0, giving an empty folder and the whole text as name.
    std::string folderOf (const std::string& path) { return path.substr (0, path.find_last_of ('/') + 1); }
    std::string nameOf (const std::string& path) { return path.substr (path.find_last_of ('/') + 1); }

    std::string joined (const std::string& folder, const std::string& name)
    {
        // Skips the extra slash when the folder already ends in one, such as the root: "/" and "x"
        // give "/x".
        return folder + (folder.back() == '/' ? "" : "/") + name;
    }

    std::string workingFolder()
    {
        char folder[PATH_MAX];
        // Falls back to the root when getcwd fails.
        return ::getcwd (folder, sizeof (folder)) != nullptr ? std::string (folder) : std::string ("/");
    }

    std::string absolute (const juce::String& text)
    {
        const auto path = nativePath (text);
        // Relative text gets the working folder in front; "." and ".." are left for realpath to
        // resolve.
        return path.front() == '/' ? path : workingFolder() + "/" + path;
    }
}

juce::String fromNative (const char* bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto total = std::strlen (bytes);
    std::vector<juce::juce_wchar> characters;
    characters.reserve (total + 1);

    for (size_t i = 0; i < total;)
    {
        if (const auto length = validSequenceLength (p + i, total - i); length > 0)
        {
            // The sequence was validated above, so this decodes one code point from exactly
            // `length` bytes.
            characters.push_back (juce::CharPointer_UTF8 (bytes + i).getAndAdvance());
            i += length;
        }
        else
        {
            // Each undecodable byte becomes one escape code point rather than being dropped or
            // replaced.
            characters.push_back (firstEscapedByte - 0x80 + p[i]);
            ++i;
        }
    }

    characters.push_back (0);
    // The terminator pushed above ends the string; strlen already stopped at the first zero byte,
    // so none occurs earlier.
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

std::string nativePath (const juce::String& path)
{
    std::string bytes;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= firstEscapedByte && c <= lastEscapedByte)
            bytes.push_back ((char) (c - firstEscapedByte + 0x80));
        else
            bytes += juce::String::charToString (c).toStdString();
    }
    return bytes;
}

juce::String displayText (const juce::String& text)
{
    juce::String shown;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= firstEscapedByte && c <= lastEscapedByte)
            shown << "\\x" << juce::String::toHexString ((int) (c - firstEscapedByte + 0x80)).toUpperCase();
        else
            shown << juce::String::charToString (c);
    }
    return shown;
}

juce::File resolvePath (const juce::String& text)
{
    const auto path = absolute (text);
    const auto name = nameOf (path);

    // An empty name (trailing slash), "." or ".." has no meaning apart from its folder, so the
    // whole path is resolved; if that fails, the folder step below is tried.
    if (name.empty() || name == "." || name == "..")
        if (const auto whole = realPath (path))
            return juce::File (fromNative (*whole));

    // The folder as the kernel resolves it; the name itself stays, so a link given as input is opened
    // as given (a /dev/fd link to a pipe, say).
    if (const auto folder = realPath (folderOf (path)))
        return juce::File (fromNative (joined (*folder, name)));

    // A missing folder: keep the text; opening it names the problem.
    return juce::File (fromNative (path));
}

juce::File resolveOutputPath (const juce::String& text)
{
    auto file = resolvePath (text);

    // Each pass re-resolves the link's target through resolvePath, so links in the target's folder
    // are resolved too; a relative target is read against the folder of the link itself.
    for (int links = 0; links < maxLinksFollowed; ++links)
    {
        const auto path = nativePath (file);
        const auto target = linkTarget (path);
        if (! target)
            return file;

        const auto folder = folderOf (path);
        // folderOf keeps its trailing '/', so a relative target "x.wav" beside "/a/link" becomes
        // "/a/x.wav".
        file = resolvePath (fromNative (target->front() == '/' ? *target : folder + *target));
    }

    return file; // a loop of links: writing to it fails with the system's own message
}

// Maps a stat mode to a phrase for messages; anything not matched here gets the general "not a
// regular file".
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
