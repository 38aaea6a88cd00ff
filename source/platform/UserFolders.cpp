#include "platform/UserFolders.h"

#include <cstdlib>

namespace QSP
{
juce::File productDataFolder()
{
    if (const auto* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (! home.getFullPathName().startsWithChar ('/') || home == juce::File ("/"))
        return {};

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (! appData.getFullPathName().startsWithChar ('/'))
        return {};

    return appData.getChildFile ("Velmora").getChildFile ("Quellspan");
}
} // namespace QSP
