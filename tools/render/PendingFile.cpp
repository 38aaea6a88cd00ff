#include "PendingFile.h"
#include "FilePaths.h"
#include "ToolError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    constexpr int maxNameAttempts = 100;

    juce::String errnoText() { return juce::String (std::strerror (errno)); }

    /** ".quellspan-" and eight hex digits: 28 bytes whatever the target's name. */
    juce::File temporaryBeside (const juce::File& target, juce::Random& random)
    {
        return target.getSiblingFile (".quellspan-" + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8)
                                      + ".part");
    }
}

void checkReplaceable (const juce::File& file, const juce::String& what)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return; // a new name

    if (! S_ISREG (info.st_mode))
        failFile ("cannot write " + (what.isEmpty() ? juce::String() : what + " ") + file.getFullPathName() + ": it is " + describeFileKind (info.st_mode)
                  + "; only a regular file or a new name can be written");
}

PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile)
{
    juce::Random random;

    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto candidate = temporaryBeside (target, random);
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            ::close (fd);
            temporary = candidate;
            return;
        }

        if (errno != EEXIST)
            failFile ("cannot write " + target.getFullPathName() + ": " + errnoText());
    }

    failFile ("cannot write " + target.getFullPathName() + ": no free temporary name in its folder");
}

PendingFile::~PendingFile()
{
    if (! committed)
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

void PendingFile::commit()
{
    // Checked again here: what was a new name or a regular file at the start may not be one now.
    checkReplaceable (target, "");

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        failFile ("cannot write " + target.getFullPathName() + ": " + errnoText());

    committed = true;
}
}
