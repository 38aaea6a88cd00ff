#pragma once

#include "Quellspan.h"

#include <atomic>
#include <vector>

/** Tracks the current preset and its modified mark, applies factory presets and owns the user preset
    files (".velmorapreset" in the user's application-data folder, "Velmora/Quellspan/Presets").
    All state lives on the message thread; parameter changes from other threads are handed over. */
class PresetManager
{
public:
    struct UserPreset
    {
        juce::String name;
        juce::File file;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void presetStateChanged() = 0;
    };

    explicit PresetManager (juce::AudioProcessorValueTreeState& tree);
    ~PresetManager();

    void refreshUserPresets();
    juce::File getUserPresetDirectory() const;

    void loadFactoryPreset (int index);
    void loadUserPreset (int index);
    /** Saves the current parameters under the typed name; false when nothing was written. */
    bool saveUserPreset (const juce::String& typedName);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getCurrentFactoryIndex() const noexcept;
    int getCurrentUserIndex() const noexcept;
    bool isModified() const noexcept;
    juce::String getCurrentPresetName() const;
    const std::vector<UserPreset>& getUserPresets() const noexcept;

    /** True when the live parameter values match factory preset `index` within its tolerances. */
    static bool matchesFactoryPreset (const juce::AudioProcessorValueTreeState& tree, int index);

    static constexpr const char* fileExtension = ".velmorapreset";
};
