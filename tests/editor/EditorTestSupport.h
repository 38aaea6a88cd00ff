#pragma once

// Editor tests run the real editor on a real processor, with JUCE's message loop, under Xvfb.

#include "editor/PluginEditor.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

/** The editor's members, as the tests look at them. */
struct EditorProbe
{
    explicit EditorProbe (QSP::PluginEditor& e) : editor (e) {}

    void tick() { editor.timerCallback(); }

    QSP::PluginEditor& editor;
    juce::Label& mainLevel() { return editor.mainLevelLabel; }
    juce::Label& sidechainLevel() { return editor.sidechainLevelLabel; }
    juce::Label& status() { return editor.statusLabel; }
    juce::Label& sensitivityCaption() { return editor.knobFor (QSP::Params::ID::sensitivity)->label; }
    juce::Label& releaseCaption() { return editor.knobFor (QSP::Params::ID::releaseMs)->label; }
    juce::Slider& sensitivity() { return editor.knobFor (QSP::Params::ID::sensitivity)->slider; }
    juce::Slider& release() { return editor.knobFor (QSP::Params::ID::releaseMs)->slider; }
    juce::ToggleButton& autoSensitivity() { return editor.autoSwitchFor (QSP::Params::ID::autoSensitivity)->button; }
    juce::ToggleButton& autoRelease() { return editor.autoSwitchFor (QSP::Params::ID::autoRelease)->button; }
    juce::TextButton& modeButton (int mode)
    {
        return mode == 0 ? editor.stereoModeButton : mode == 1 ? editor.maxModeButton : editor.sideModeButton;
    }
    juce::TextButton& listenButton (int choice) { return choice == 0 ? editor.listenOutputButton : editor.listenRemovedButton; }
    QSP::GRReadout& readout() { return editor.grReadout; }
    QSP::PresetNavigator& navigator() { return editor.presetNavigator; }
    QSP::SpectrumDisplay& display() { return editor.spectrumDisplay; }
    juce::AlertWindow* saveDialog() { return editor.saveDialog.get(); }
    void stepPreset (int direction) { editor.stepPreset (direction); }
    void handleMenuResult (int result) { editor.handlePresetMenuResult (result); }
    void promptSave() { editor.promptSaveUserPresetAs(); }
};

namespace qsp::test
{
/** Runs the message loop for a while, so async updates (attachments, timers, dialogs) arrive. */
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Counts the repaints a visible component asks for, through JUCE's cached-image hook that every repaint
    reaches. The component owns it once installed; while installed it paints nothing itself. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++repaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
    void releaseResources() override {}
    int repaints = 0;
};

/** A processor with the sidechain bus on and prepared, and an editor on it. */
struct EditorFixture : ::testing::Test
{
    Harness harness { true };
    std::unique_ptr<QSP::PluginEditor> editor;

    void SetUp() override
    {
        harness.prepare (48000.0, 512);
        editor = std::make_unique<QSP::PluginEditor> (harness.processor);
    }

    void TearDown() override { editor.reset(); }

    EditorProbe probe() { return EditorProbe (*editor); }
};
}
