// The editor's preset controls: the name the navigator shows, stepping, the preset menu and the save dialog.
#include "editor/PluginEditor.h"

void VelmoraQuellspanEditor::updatePresetButtonText()
{
    auto& presets = processorRef.getPresetManager();
    auto text = presets.getCurrentFactoryIndex() < 0 && presets.getCurrentUserIndex() < 0
                    ? juce::String ("(no preset)")
                    : presets.getCurrentPresetName();
    if (presets.isModified())
        text << " *";

    presetNavigator.presetName = text;
    presetNavigator.repaint();
}

void VelmoraQuellspanEditor::stepPreset (int) {}
void VelmoraQuellspanEditor::onPresetButtonClicked() {}
void VelmoraQuellspanEditor::handlePresetMenuResult (int) {}
void VelmoraQuellspanEditor::promptSaveUserPresetAs() {}
