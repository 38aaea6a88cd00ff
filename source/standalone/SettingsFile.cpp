#include "standalone/SettingsFile.h"
#include "platform/RegularFile.h"
#include "state/UntrustedXml.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <sys/stat.h>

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
        return tree.isValid() && tree.getType() == rootType && ! holdsDocumentType (tree);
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
    if (! anythingNamed (settings))
        return Check::absent;

    if (isReadable (settings))
        return Check::readable;

    const auto target = setAsideFile (settings);
    return std::rename (settings.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0
               ? Check::setAside
               : Check::unusable;
}
}
