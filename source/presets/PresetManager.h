#pragma once

#include "parameters/ParameterTable.h"
#include "platform/SharedTick.h"
#include "presets/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace QSP
{
/** Tracks the current preset and its modified mark, applies factory presets and owns the user preset
    files (".velmorapreset" in the user's application-data folder, "Velmora/Quellspan/Presets").
    All state lives on the message thread; parameter changes from other threads are handed over. */
class PresetManager : private QSP::SharedTick::Client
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
    ~PresetManager() override;

    void refreshUserPresets();
    /** The user preset folder; never creates it. An invalid file when there is no usable home folder. */
    juce::File getUserPresetDirectory() const;
    /** Creates the user preset folder if it is missing (before writing into it, or to show it). */
    juce::Result createUserPresetDirectory() const;

    void loadFactoryPreset (int index);
    void loadUserPreset (int index);
    /** Saves the current parameters under the typed name; false when nothing was written. */
    bool saveUserPreset (const juce::String& typedName);
    /** As saveUserPreset, but a failure says why (for the user: an empty name, no home folder, a folder
        that cannot be created or written to, a file that holds a preset of another name). Nothing changes
        on failure. */
    juce::Result trySaveUserPreset (const juce::String& typedName);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    int getNumListeners() const noexcept { return listeners.size(); }

    int getCurrentFactoryIndex() const noexcept;
    int getCurrentUserIndex() const noexcept;
    bool isModified() const noexcept;
    juce::String getCurrentPresetName() const;
    /** The user presets as last listed; the folder is first listed on the first call (not at
        construction, so that a host making many instances never scans the disk for them). */
    const std::vector<UserPreset>& getUserPresets();

    /** Called before the host restores a saved state (a project reload, or a preset chosen in the host's own
        preset list), with stateRestored() after it: the parameter changes in between are judged as one
        restore. Any thread. */
    void stateRestoreBegins();

    /** Ends a restore. The values it left decide the preset row: values that match a factory preset or the
        current user preset make that one current and unmodified, even when no parameter changed on the way;
        a restore that changed no value changes nothing (a refused or empty block); other values leave no
        preset current. Any thread; judged on the message thread soon after, with or without a tick. */
    void stateRestored();

    /** True when the live parameter values match factory preset `index` within its tolerances. */
    static bool matchesFactoryPreset (const juce::AudioProcessorValueTreeState& tree, int index);

    /** Runs the change tracking for parameter changes that arrived on other threads since the last call.
        Message thread only; while there is a listener the shared tick calls it shortly after such a change,
        and every operation above calls it first, so changes are always seen in the order they happened. */
    void handlePendingParameterChanges();

private:
    /** Watches one parameter; whichever changed, the tracking looks at all eleven values. */
    class ParamListener final : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        ParamListener (juce::AudioProcessorValueTreeState& tree, const juce::String& paramID, PresetManager& owner);
        ~ParamListener() override;

        void parameterChanged (const juce::String&, float) override;

    private:
        juce::AudioProcessorValueTreeState& tree;
        juce::String paramID;
        PresetManager& owner;

        JUCE_DECLARE_NON_COPYABLE (ParamListener)
    };

    /** The normalised values of the host's parameters, in host order. */
    using ParameterValues = std::vector<float>;

    void refreshUserPresets (bool notify);
    void judgeOnTheMessageThread();
    void parameterChangedOnAnyThread();
    void trackParameterChange();
    void judgeRestore();
    ParameterValues liveValues() const;
    void leaveAnyPreset();
    void timerCallback() override;

    template <typename WriteParameters>
    void writeWhileLoading (WriteParameters&& writeParameters);

    bool hasCurrentPreset() const noexcept;
    int indexOfUserPreset (const juce::File& file) const;
    void enterFactoryPreset (int index);
    void notifyListeners();

    juce::AudioProcessorValueTreeState& tree;
    int currentFactoryIndex = -1;
    int currentUserIndex = -1;
    juce::File currentUserFile; // what currentUserIndex stands for; the list may change around it
    ParameterValues currentUserValues; // the values it was loaded or saved with
    bool modified = false;
    juce::String currentPresetName;
    std::vector<UserPreset> userPresets;
    bool userPresetsListed = false;
    bool loading = false;
    juce::ListenerList<Listener> listeners;
    std::vector<std::unique_ptr<ParamListener>> paramListeners;

    // The hand-over: the only members touched off the message thread, all lock-free. A restore's changes
    // wait for its end; the values from before the first restore not yet judged are kept element by element.
    static constexpr size_t maxParameters = 32;
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };
    std::atomic<bool> changePending { false };
    std::atomic<int> restoresInProgress { 0 };
    std::atomic<bool> restorePending { false };
    std::array<std::atomic<float>, maxParameters> valuesBeforeRestore {};

    /** What a message posted by a restore on another thread reaches: this manager, or nothing once it is
        gone. The destructor waits for such a message in progress, so none runs on a dying manager. */
    struct Handover
    {
        std::mutex lock;
        PresetManager* owner = nullptr;
    };
    std::shared_ptr<Handover> handover = std::make_shared<Handover>();

    std::optional<QSP::SharedTick::Membership> tick; // the hand-over's, while there are a message thread and a listener

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
}
