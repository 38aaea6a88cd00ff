#pragma once

// Shared by the state and preset tests: parameter access in real units, a listener that records what it
// was told, the user preset folder emptied around each test, and a way to let the message loop run.

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qsp::test
{
namespace ID = QSP::Params::ID;

inline const std::vector<juce::String>& allParameterIds()
{
    static const std::vector<juce::String> ids { ID::sensitivity, ID::depth, ID::attackMs, ID::releaseMs,
                                                 ID::autoSensitivity, ID::autoRelease, ID::activeRangeLow,
                                                 ID::activeRangeHigh, ID::mix, ID::stereoSidechainMode,
                                                 ID::outputGainDb, ID::listen };
    return ids;
}

/** Sets a parameter in real units with host notification, as automation or the editor would. */
inline void setParameter (QSP::PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (QSP::PluginProcessor& p, const juce::String& id)
{
    return p.getParameterTree().getRawParameterValue (id)->load();
}

/** The eleven live values, in host order. */
inline std::vector<float> parameterValues (QSP::PluginProcessor& p)
{
    std::vector<float> values;
    for (const auto& id : allParameterIds())
        values.push_back (parameterValue (p, id));
    return values;
}

/** Value texts that are no numbers, though JUCE's own reader makes 0 of each (the minimum of most
    parameters): a saved state or preset holding them must leave the parameters as they are. */
inline const std::vector<std::pair<const char*, std::string>>& nonNumericValueTexts()
{
    static const std::vector<std::pair<const char*, std::string>> texts {
        { "letters", "abc" },
        { "empty", "" },
        { "hexadecimal", "0x1F" },
        { "led by a no-break space", "\xc2\xa0" "12" },
        { "digits run into letters", "12abc" },
        { "a sign alone", "-" },
        { "a point alone", "." },
        { "an exponent without digits", "1e" },
        { "not a number", "nan" },
    };
    return texts;
}

/** A parameter tree (preset file body) that gives every parameter the same value text. */
inline std::string parametersAllValued (const std::string& valueText, const std::string& treeAttributes = {})
{
    std::string text = "<PARAMETERS" + treeAttributes + ">";
    for (const auto& id : allParameterIds())
        text += "<PARAM id=\"" + id.toStdString() + "\" value=\"" + valueText + "\"/>";
    return text + "</PARAMETERS>";
}

/** Moves every parameter away from its default, so that a change back to a default is visible. */
inline void setNonDefaultValues (QSP::PluginProcessor& p)
{
    setParameter (p, ID::sensitivity, -62.3f);
    setParameter (p, ID::depth, 17.4f);
    setParameter (p, ID::attackMs, 12.7f);
    setParameter (p, ID::releaseMs, 432.0f);
    setParameter (p, ID::autoSensitivity, 1.0f);
    setParameter (p, ID::autoRelease, 1.0f);
    setParameter (p, ID::activeRangeLow, 150.0f);
    setParameter (p, ID::activeRangeHigh, 9000.0f);
    setParameter (p, ID::mix, 63.2f);
    setParameter (p, ID::stereoSidechainMode, 2.0f);
    setParameter (p, ID::outputGainDb, -7.5f);
    setParameter (p, ID::listen, 1.0f);
}

/** What the manager says about the current preset. */
struct PresetState
{
    int factory = -1;
    int user = -1;
    bool modified = false;
    juce::String name;

    bool operator== (const PresetState& o) const
    {
        return factory == o.factory && user == o.user && modified == o.modified && name == o.name;
    }
};

inline void PrintTo (const PresetState& s, std::ostream* os)
{
    *os << "{ factory " << s.factory << ", user " << s.user << (s.modified ? ", modified" : "") << ", \""
        << s.name << "\" }";
}

inline PresetState stateOf (const QSP::PresetManager& m)
{
    return { m.getCurrentFactoryIndex(), m.getCurrentUserIndex(), m.isModified(), m.getCurrentPresetName() };
}

/** Records every notification with the state seen at that moment and whether it came on the message thread. */
class RecordingListener final : public QSP::PresetManager::Listener
{
public:
    struct Seen
    {
        PresetState state;
        bool onMessageThread;
    };

    explicit RecordingListener (QSP::PresetManager& m) : manager (m) { manager.addListener (this); }
    ~RecordingListener() override { manager.removeListener (this); }

    void presetStateChanged() override
    {
        seen.push_back ({ stateOf (manager), juce::MessageManager::existsAndIsCurrentThread() });
    }

    QSP::PresetManager& manager;
    std::vector<Seen> seen;
};

/** Runs the message loop until the condition holds; false if it still does not after a generous while. */
template <typename Condition>
bool runMessageLoopUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline juce::File userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velmora/Quellspan/Presets");
}

/** The test binary's HOME is temporary, but its tests share it: each starts without the product's folder
    (and so without a preset folder), whatever the tests before it created. */
class WithEmptyPresetFolder : public ::testing::Test
{
protected:
    void SetUp() override { userPresetFolder().getParentDirectory().deleteRecursively(); }
    void TearDown() override { userPresetFolder().getParentDirectory().deleteRecursively(); }

    static juce::File writePresetFile (const juce::String& name, const juce::String& content)
    {
        auto file = userPresetFolder().getChildFile (name + QSP::PresetFiles::fileExtension);
        file.getParentDirectory().createDirectory();
        const bool written = content.isEmpty() ? file.deleteFile() && file.create().wasOk()
                                               : file.replaceWithText (content);
        if (! written)
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
        return file;
    }
};
}
