#pragma once

#include "editor/GRReadout.h"
#include "editor/HeaderBrand.h"
#include "editor/LookAndFeel.h"
#include "editor/PresetNavigator.h"
#include "editor/Readouts.h"
#include "editor/SpectrumDisplay.h"
#include "plugin/PluginProcessor.h"
#include "platform/SharedTick.h"

#include <optional>

struct EditorProbe; // the tests' view of the members

namespace QSP
{
/** The plug-in's window: header, preset navigator, level texts and readout, the spectrum display, eight
    knobs, two AUTO switches and the sidechain-mode buttons, all bound to the processor's parameters.
    It reads only what the processor publishes; it never touches DSP state. */
class PluginEditor : public juce::AudioProcessorEditor,
                               private QSP::SharedTick::Client,
                               private QSP::PresetManager::Listener
{
public:
    explicit PluginEditor (QSP::PluginProcessor& p);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int editorWidth = 840;
    static constexpr int editorHeight = 592;

    /** One refresh of the texts and the readout, on the shared tick; public so an offline renderer of the
        window can step it. */
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void presetStateChanged() override;

    /** A knob: the parameter it turns and its caption. */
    struct Knob
    {
        Knob (const juce::String& parameterId, const char* captionText) : id (parameterId), caption (captionText) {}

        const juce::String& id;
        const char* caption;
        juce::Slider slider;
        juce::Label label;
    };

    /** An AUTO switch under the knob it takes over. */
    struct AutoSwitch
    {
        AutoSwitch (const juce::String& parameterId, const juce::String& knobParameterId)
            : id (parameterId), knobId (knobParameterId) {}

        const juce::String& id;
        const juce::String& knobId;
        juce::ToggleButton button;
    };

    Knob* knobFor (const juce::String& parameterId);
    AutoSwitch* autoSwitchFor (const juce::String& parameterId);
    void attachControls();
    void setUpKnob (Knob& knob);
    /** A choice parameter's buttons, one per value in order, of which the one of the value is on. */
    struct ChoiceButtons
    {
        const juce::String& id;
        std::vector<juce::TextButton*> buttons;
        std::unique_ptr<juce::ParameterAttachment> attachment;
    };

    void setUpModeButton (juce::TextButton& button, const juce::String& text, int radioGroup, const juce::String& title);
    void bindChoiceButtons (ChoiceButtons& choice);
    void updateReadouts();
    void updateAutoModes();

    // The preset controls (PresetBrowsing.cpp).
    void updatePresetButtonText();
    void stepPreset (int direction);
    void onPresetButtonClicked();
    void handlePresetMenuResult (int result);
    void promptSaveUserPresetAs();

    QSP::PluginProcessor& processorRef;
    QSP::LookAndFeel lookAndFeel;
    QSP::HeaderBrand headerBrand;
    juce::Label versionLabel;
    juce::Label mainLevelLabel;
    juce::Label sidechainLevelLabel;
    juce::Label statusLabel;
    QSP::PresetNavigator presetNavigator;
    QSP::SpectrumDisplay spectrumDisplay;
    // The knobs from left to right, and the switches under them.
    std::array<Knob, 8> knobs { {
        { Params::ID::activeRangeLow, "RANGE LOW" },
        { Params::ID::sensitivity, "SENSITIVITY" },
        { Params::ID::depth, "DEPTH" },
        { Params::ID::attackMs, "ATTACK" },
        { Params::ID::releaseMs, "RELEASE" },
        { Params::ID::mix, "MIX" },
        { Params::ID::outputGainDb, "OUTPUT" },
        { Params::ID::activeRangeHigh, "RANGE HIGH" },
    } };
    std::array<AutoSwitch, 2> autoSwitches { {
        { Params::ID::autoSensitivity, Params::ID::sensitivity },
        { Params::ID::autoRelease, Params::ID::releaseMs },
    } };
    juce::Label sidechainModeLabel;
    juce::TextButton stereoModeButton;
    juce::TextButton maxModeButton;
    juce::TextButton sideModeButton;
    juce::TextButton listenOutputButton;
    juce::TextButton listenRemovedButton;
    QSP::GRReadout grReadout;
    float grHoldDb = 0.0f;
    int grHoldCounter = 0;

    /** What the texts and the greying were last made from. */
    struct Shown
    {
        std::optional<float> mainRms, sidechainRms, reductionDb;
        std::optional<bool> connected;
        std::array<std::optional<bool>, 2> autoOn;
        std::optional<QSP::Readouts::StatusInputs> status;
    };
    Shown shown;
    const std::atomic<float>* stereoModeValue = nullptr;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    ChoiceButtons sidechainMode { Params::ID::stereoSidechainMode, { &stereoModeButton, &maxModeButton, &sideModeButton }, {} };
    ChoiceButtons listen { Params::ID::listen, { &listenOutputButton, &listenRemovedButton }, {} };
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::optional<QSP::SharedTick::Membership> tick; // from the end of construction to destruction

    friend struct ::EditorProbe; // the editor tests look at the members through it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
}
