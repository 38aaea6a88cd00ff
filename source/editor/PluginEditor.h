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

    void setUpKnob (juce::Slider& slider, juce::Label& label, const juce::String& caption);
    void setUpModeButton (juce::TextButton& button, const juce::String& text);
    void bindSidechainModeButtons();
    void showSidechainMode (float value);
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
    juce::Slider sensitivitySlider, depthSlider, attackSlider, releaseSlider, rangeLowSlider, rangeHighSlider,
        mixSlider, outputSlider;
    juce::Label sensitivityLabel, depthLabel, attackLabel, releaseLabel, rangeLowLabel, rangeHighLabel, mixLabel,
        outputLabel;
    juce::ToggleButton autoSensitivityButton;
    juce::ToggleButton autoReleaseButton;
    juce::Label sidechainModeLabel;
    juce::TextButton stereoModeButton;
    juce::TextButton maxModeButton;
    juce::TextButton sideModeButton;
    QSP::GRReadout grReadout;
    float grHoldDb = 0.0f;
    int grHoldCounter = 0;

    /** What the texts and the greying were last made from. */
    struct Shown
    {
        std::optional<float> mainRms, sidechainRms, reductionDb;
        std::optional<bool> connected, autoSensitivity, autoRelease;
        std::optional<QSP::Readouts::StatusInputs> status;
    };
    Shown shown;
    const std::atomic<float>* stereoModeValue = nullptr;
    std::unique_ptr<SliderAttachment> sensitivityAttachment, depthAttachment, attackAttachment, releaseAttachment,
        rangeLowAttachment, rangeHighAttachment, mixAttachment, outputAttachment;
    std::unique_ptr<ButtonAttachment> autoSensitivityAttachment, autoReleaseAttachment;
    std::unique_ptr<juce::ParameterAttachment> sidechainModeAttachment;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::optional<QSP::SharedTick::Membership> tick; // from the end of construction to destruction

    friend struct ::EditorProbe; // the editor tests look at the members through it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
}
