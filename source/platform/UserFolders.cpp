#include "platform/UserFolders.h"

#include <cstdlib>

namespace QSP
{
namespace
{
    bool isAbsolute (const char* path) { return path != nullptr && path[0] == '/'; }

    /** The home folder, or juce::File() when HOME is set but empty or relative, or resolves to the root. */
    juce::File usableHomeFolder()
    {
        if (const auto* home = std::getenv ("HOME"); home != nullptr && ! isAbsolute (home))
            return {};

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        if (! home.getFullPathName().startsWithChar ('/') || home == juce::File ("/"))
            return {};
        return home;
    }

    juce::File homeConfigFolder()
    {
        const auto home = usableHomeFolder();
        return home == juce::File() ? juce::File() : home.getChildFile (".config");
    }
}

juce::File userConfigFolder()
{
    // A usable home folder is asked for even when XDG_CONFIG_HOME is set: a process whose HOME is broken
    // is one whose environment is not the user's.
    if (usableHomeFolder() == juce::File())
        return {};

    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"); isAbsolute (configHome))
        return juce::File (juce::CharPointer_UTF8 (configHome));

    return homeConfigFolder();
}

juce::File earlierUserConfigFolder()
{
    const auto earlier = homeConfigFolder();
    return earlier == userConfigFolder() ? juce::File() : earlier;
}

juce::File productDataFolder (const juce::File& configFolder)
{
    return configFolder == juce::File() ? juce::File() : configFolder.getChildFile ("Velmora").getChildFile ("Quellspan");
}

juce::File productDataFolder()
{
    return productDataFolder (userConfigFolder());
}
} // namespace QSP
