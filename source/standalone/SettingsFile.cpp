#include "standalone/SettingsFile.h"
#include "standalone/SettingsValues.h"
#include "platform/ProductInfo.h"
#include "platform/RegularFile.h"
#include "platform/UserFolders.h"
#include "state/UntrustedXml.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace QSP::SettingsFile
{
namespace
{
    /** JUCE's PropertiesFile root element. */
    const juce::Identifier rootType { "PROPERTIES" };

    constexpr char documentType[] = "<!doctype";

    bool matchesIgnoringCase (char a, char b) { return std::tolower ((unsigned char) a) == b; }

    /** Whether the file's text declares a document type, which JUCE's reader would follow. */
    bool declaresDocumentType (const juce::MemoryBlock& content)
    {
        const auto* begin = static_cast<const char*> (content.getData());
        const auto* end = begin + content.getSize();
        return std::search (begin, end, documentType, documentType + sizeof (documentType) - 1, matchesIgnoringCase) != end;
    }

    /** Whether any property in the tree holds a document type: JUCE's reader expands its entities when
        the value is parsed as XML again (the audio setup is). */
    bool holdsDocumentType (const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (tree[tree.getPropertyName (i)].toString().containsIgnoreCase (documentType))
                return true;

        for (const auto& child : tree)
            if (holdsDocumentType (child))
                return true;

        return false;
    }

    bool isReadable (const juce::File& settings)
    {
        const auto content = RegularFile::read (settings, maxBytes);
        if (! content.has_value() || declaresDocumentType (*content))
            return false;

        const auto tree = UntrustedXml::parse (content->getData(), content->getSize());
        return tree.isValid() && tree.getType() == rootType && ! holdsDocumentType (tree)
               && SettingsValues::areWithinBounds (tree);
    }

    // The kernel's own limit on links followed in one lookup (ELOOP).
    constexpr int maxLinksFollowed = 40;

    std::optional<std::string> linkTarget (const juce::File& file)
    {
        char target[PATH_MAX];
        const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (length < 0)
            return std::nullopt;
        return std::string (target, (size_t) length);
    }

    juce::File settingsFileIn (const juce::File& configFolder)
    {
        return configFolder == juce::File() ? juce::File()
                                            : configFolder.getChildFile (juce::String (productName) + ".settings");
    }

    /** Whether anything, a dangling link included, has the name. */
    bool anythingNamed (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }
}

juce::File setAsideFile (const juce::File& settings)
{
    return juce::File (settings.getFullPathName() + ".bad");
}

Check checkBeforeReading (const juce::File& settings)
{
    // A link to a file not yet there (a dotfile not saved yet) is written through like any other link.
    if (! anythingNamed (writtenThrough (settings)))
        return Check::absent;

    if (isReadable (settings))
        return Check::readable;

    const auto target = setAsideFile (settings);
    return std::rename (settings.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0
               ? Check::setAside
               : Check::unusable;
}

juce::File defaultFile()
{
    return settingsFileIn (userConfigFolder());
}

juce::File earlierFile()
{
    return settingsFileIn (earlierUserConfigFolder());
}

juce::File writtenThrough (const juce::File& settings)
{
    auto file = settings;
    for (int links = 0; links < maxLinksFollowed; ++links)
    {
        const auto target = linkTarget (file);
        if (! target.has_value())
            return file;

        // A relative target is relative to the link's folder, as the kernel resolves it.
        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (target->c_str()));
    }
    return settings;
}

juce::String whyNotKept (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (const auto created = folder.createDirectory(); created.failed())
        return "the folder \"" + folder.getFullPathName() + "\" cannot be created: " + created.getErrorMessage();

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
    {
        const juce::String reason (std::strerror (errno));
        return "the folder \"" + folder.getFullPathName() + "\" cannot be written to: " + reason;
    }

    return {};
}
}
