#include "presets/PresetFiles.h"
#include "platform/RegularFile.h"
#include "platform/UserFolders.h"
#include "state/UntrustedXml.h"

#include <cstring>

namespace QSP::PresetFiles
{
namespace
{
const juce::Identifier presetNameAttribute { "velmoraPresetName" };
const juce::Identifier presetFormatAttribute { "velmoraPresetFormat" };
constexpr const char* presetFormatVersion = "1";

// Characters some file system or the preset files' own escapes cannot take in a name.
constexpr const char* reservedCharacters = "\"#@,;:<>*^|?\\/";
constexpr juce::juce_wchar escapeCharacter = '#';
constexpr const char* cutMarker = "#~";
constexpr int hashDigits = 16;

// A file name may hold 255 bytes; the extension takes 14 of them.
constexpr int maxNameCharacters = 128;
constexpr int maxNameBytes = 241;
// A name too long for that is cut to this, then the marker and the hash are added.
constexpr int cutNameCharacters = 100;
constexpr int cutNameBytes = 200;

bool isReserved (juce::juce_wchar c) noexcept
{
    return c > 0 && c < 128 && std::strchr (reservedCharacters, (int) c) != nullptr;
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

int utf8Bytes (juce::juce_wchar c) noexcept
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool fitsAFileName (const juce::String& name)
{
    return name.length() <= maxNameCharacters && (int) name.getNumBytesAsUTF8() <= maxNameBytes;
}

/** Each reserved character as '#' and its two hex digits; '#' is reserved, so this reads back exactly. */
juce::String escapeReserved (const juce::String& name)
{
    juce::String escaped;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isReserved (c))
            escaped << juce::String::charToString (escapeCharacter) << juce::String::toHexString ((int) c).toUpperCase();
        else
            escaped << juce::String::charToString (c);
    }
    return escaped;
}

/** The start of an escaped name within the cut limits, never splitting an escape. */
juce::String cutEscapedName (const juce::String& escaped)
{
    juce::String cut;
    int characters = 0, bytes = 0;
    for (auto p = escaped.getCharPointer(); ! p.isEmpty();)
    {
        const auto unitLength = *p == escapeCharacter ? 3 : 1;
        const auto unitBytes = unitLength == 3 ? 3 : utf8Bytes (*p);
        if (characters + unitLength > cutNameCharacters || bytes + unitBytes > cutNameBytes)
            break;

        for (int i = 0; i < unitLength && ! p.isEmpty(); ++i)
            cut << juce::String::charToString (p.getAndAdvance());
        characters += unitLength;
        bytes += unitBytes;
    }
    return cut;
}

/** 64-bit FNV-1a of the name's UTF-8 bytes: two cut names share a file only if their hashes collide,
    and saving refuses to replace a file that holds another name. */
juce::String nameHash (const juce::String& name)
{
    juce::uint64 hash = 0xcbf29ce484222325ull;
    for (auto p = name.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * 0x100000001b3ull;
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', hashDigits);
}

bool endsWithHash (const juce::String& fileName)
{
    const auto markerAt = fileName.length() - hashDigits - 2;
    if (markerAt < 0 || fileName.substring (markerAt, markerAt + 2) != cutMarker)
        return false;
    for (auto p = fileName.getCharPointer() + markerAt + 2; ! p.isEmpty(); ++p)
        if (! isHexDigit (*p))
            return false;
    return true;
}

juce::Result failure (const juce::String& what, const juce::Result& cause)
{
    const auto because = cause.getErrorMessage().trim();
    return juce::Result::fail (because.isEmpty() ? what + "." : what + ": " + because);
}

/** Creates the folder with its parents; when it cannot, a file in the way says more than the system's
    error text. */
juce::Result createOrSayWhyNot (const juce::File& folder)
{
    for (auto ancestor = folder; ancestor != ancestor.getParentDirectory(); ancestor = ancestor.getParentDirectory())
        if (ancestor.existsAsFile())
            return juce::Result::fail (quoted (ancestor) + " is a file, not a folder");

    return folder.createDirectory();
}
} // namespace

/** A preset file's document: read only from a regular file within the size cap, and parsed from its bytes
    alone, so that nothing the document names (a DOCTYPE's file) is ever opened. */
juce::ValueTree readDocument (const juce::File& file)
{
    const auto content = QSP::RegularFile::read (file, maxFileBytes);
    if (! content.has_value())
        return {};
    return QSP::UntrustedXml::parse (content->getData(), content->getSize());
}

/** The preset file of a name in the folder. Built by hand: a child path starting with "~" would
    otherwise be read as a home folder. */
juce::File fileIn (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName
                       + fileExtension);
}

/** Whether two paths reach one file: through a link, or a file system that ignores case. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a.exists() && b.exists() && a.getFileIdentifier() == b.getFileIdentifier();
}

/** The name a preset file says it holds; empty when it names none or cannot be read. */
juce::String nameStoredIn (const juce::File& file)
{
    return readDocument (file).getProperty (presetNameAttribute).toString();
}

juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

/** Writes the document to a temporary file beside the target and moves it over the target only once
    every byte is on disk, so a failed save never leaves a damaged preset behind. */
juce::Result writeAtomically (const juce::XmlElement& document, const juce::File& target)
{
    juce::MemoryOutputStream text;
    document.writeTo (text);

    // A file the preset list would skip is not written.
    if (text.getDataSize() > maxFileBytes)
        return juce::Result::fail ("The preset would hold " + juce::String ((juce::int64) text.getDataSize())
                                   + " bytes, more than the " + juce::String ((juce::int64) maxFileBytes)
                                   + " a preset file may hold.");

    // Named so that the preset scan never lists it, even if a crash leaves it behind.
    const auto folder = target.getParentDirectory();
    const juce::TemporaryFile temporary (target, folder.getNonexistentChildFile (".saving", ".tmp", false));
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return failure ("Cannot write to the folder " + quoted (folder), out.getStatus());

        if (! out.write (text.getData(), text.getDataSize()))
            return failure ("Writing " + quoted (target) + " failed", out.getStatus());

        out.flush();
        if (out.getStatus().failed())
            return failure ("Writing " + quoted (target) + " failed", out.getStatus());
    }

    if (temporary.getFile().getSize() != (juce::int64) text.getDataSize())
        return juce::Result::fail ("Writing " + quoted (target) + " failed: the file is incomplete.");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + quoted (target) + ".");

    return juce::Result::ok();
}

void markAsPreset (juce::XmlElement& document, const juce::String& name)
{
    document.setAttribute (presetNameAttribute, name);
    document.setAttribute (presetFormatAttribute, presetFormatVersion);
}

juce::Result createFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return juce::Result::fail (noHomeFolder);
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto created = createOrSayWhyNot (folder);
    return created.wasOk() ? created : failure ("The preset folder " + quoted (folder) + " cannot be created", created);
}

juce::File userPresetFolder()
{
    const auto folder = productDataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
}

juce::File earlierUserPresetFolder()
{
    const auto folder = productDataFolder (earlierUserConfigFolder());
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
}

juce::String fileNameFor (const juce::String& presetName)
{
    const auto clean = ! presetName.containsAnyOf (reservedCharacters);
    if (clean && fitsAFileName (presetName))
        return presetName; // as every earlier version named it

    const auto escaped = escapeReserved (presetName);
    if (fitsAFileName (escaped))
        return escaped;

    return cutEscapedName (escaped) + cutMarker + nameHash (presetName);
}

juce::String presetNameFromFileName (const juce::String& fileName)
{
    const auto isCut = endsWithHash (fileName);
    const auto body = isCut ? fileName.dropLastCharacters (hashDigits + 2) : fileName;

    juce::String name;
    for (auto p = body.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == escapeCharacter && isHexDigit (p[0]) && isHexDigit (p[1]))
        {
            const auto code = (juce::juce_wchar) (juce::CharacterFunctions::getHexDigitValue (p[0]) * 16
                                                  + juce::CharacterFunctions::getHexDigitValue (p[1]));
            if (isReserved (code))
            {
                name << juce::String::charToString (code);
                p += 2;
                continue;
            }
        }
        name << juce::String::charToString (c);
    }

    return isCut ? name + juce::String::charToString ((juce::juce_wchar) 0x2026) : name;
}

}
