// The editor's preset controls: the name the navigator shows, stepping, the preset menu and the save dialog.
#include "presets/FactoryPresets.h"
#include "editor/PluginEditor.h"
#include "editor/PresetMenu.h"

namespace QSP
{

namespace
{
namespace Menu = QSP::PresetMenu;
// The stepping order puts factory presets first, so this count is where user presets start in the
// combined list.
constexpr int numFactory = QSP::Presets::numFactoryPresets;

/** The current preset's place in the list that stepping walks: factory presets, then user presets; -1 if none. */
int currentStepPosition (QSP::PresetManager& presets)
{
    // The factory index is checked first, so it decides the position if both indexes are set.
    if (presets.getCurrentFactoryIndex() >= 0)
        return presets.getCurrentFactoryIndex();
    if (presets.getCurrentUserIndex() >= 0)
        return presets.getCurrentUserIndex() + numFactory;
    return -1;
}

/** A save that wrote nothing must not pass for one that did: the dialog has already closed as if it had. */
void tellSaveFailed (juce::Component& editor, const juce::String& reason)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Could not save the preset")
                                      .withMessage (reason)
                                      .withButton ("OK")
                                      .withAssociatedComponent (&editor),
                                  std::function<void (int)>());
}
}

// The navigator shows "(no preset)" only when neither a factory nor a user preset is current, and
// adds " *" when the manager reports changes since loading.
void PluginEditor::updatePresetButtonText()
{
    auto& presets = processorRef.getPresetManager();
    auto text = presets.getCurrentFactoryIndex() < 0 && presets.getCurrentUserIndex() < 0
                    ? juce::String ("(no preset)")
                    : presets.getCurrentPresetName();
    if (presets.isModified())
        text << " *";

    presetNavigator.presetName = text;
    // presetName is a plain field, so the navigator needs an explicit repaint to show the new
    // text.
    presetNavigator.repaint();
}

void PluginEditor::stepPreset (int direction)
{
    auto& presets = processorRef.getPresetManager();
    // Example: with 20 factory and 3 user presets, count is 23; from user preset 2 (position 22),
    // next gives 23 % 23 = 0 (factory 0), and previous from factory 0 gives 22 (user 2), so
    // stepping wraps both ways.
    const auto count = numFactory + (int) presets.getUserPresets().size();
    const auto position = currentStepPosition (presets);
    // Adding count - 1 instead of subtracting 1 keeps the left operand of % non-negative when
    // going backwards from position 0.
    const auto target = direction < 0 ? (position + count - 1) % count : (position + 1) % count;

    if (target < numFactory)
        presets.loadFactoryPreset (target);
    else
        presets.loadUserPreset (target - numFactory);
}

void PluginEditor::onPresetButtonClicked()
{
    auto& presets = processorRef.getPresetManager();
    // The user list is refreshed before the menu is built, so the menu lists user presets as they
    // are now.
    presets.refreshUserPresets();

    // The menu stays open after this returns; the SafePointer lets the callback detect that the
    // editor was deleted while the menu was open.
    Menu::build (presets).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetNavigator),
                                         [safeThis = SafePointer<QSP::PluginEditor> (this)] (int result)
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->handlePresetMenuResult (result);
                                         });
}

void PluginEditor::handlePresetMenuResult (int result)
{
    auto& presets = processorRef.getPresetManager();

    // A dismissed menu returns 0, which falls in none of these ranges, so nothing happens.
    if (result >= Menu::factoryBase && result < Menu::userBase)
        presets.loadFactoryPreset (result - Menu::factoryBase); // IDs past the table do nothing
    else if (result >= Menu::userBase && result < Menu::saveAs)
        presets.loadUserPreset (result - Menu::userBase);
    else if (result == Menu::saveAs)
        promptSaveUserPresetAs();
    else if (result == Menu::refreshList)
        presets.refreshUserPresets();
    else if (result == Menu::resetToDefault)
        presets.loadFactoryPreset (0);
    else if (result == Menu::openFolder && presets.createUserPresetDirectory().wasOk())
        presets.getUserPresetDirectory().revealToUser();
}

void PluginEditor::promptSaveUserPresetAs()
{
    // Resetting destroys any dialog still open, so only one save dialog exists at a time.
    saveDialog.reset();
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Enter a name for the preset:",
                                                      juce::MessageBoxIconType::QuestionIcon, nullptr);
    // The name field starts with the current preset name, so saving unchanged keeps the name.
    saveDialog->addTextEditor ("name", processorRef.getPresetManager().getCurrentPresetName(), "Preset name:");
    // Save returns 1 and Cancel returns 0; Return and Escape trigger them from the keyboard.
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // A replaced dialog still reports back (with 0) once it is gone; only the dialog held now may act.
    const auto finished = [safeThis = SafePointer<QSP::PluginEditor> (this),
                           dialog = SafePointer<juce::AlertWindow> (saveDialog.get())] (int result)
    {
        if (safeThis == nullptr || dialog == nullptr || safeThis->saveDialog.get() != dialog.getComponent())
            return;

        // Cancel leaves the outcome ok, so closing without saving shows no alert.
        auto outcome = juce::Result::ok();
        if (result == 1)
            outcome = safeThis->processorRef.getPresetManager().trySaveUserPreset (
                safeThis->saveDialog->getTextEditorContents ("name"));

        // The name was read above, before this reset destroys the dialog that holds the text
        // editor.
        safeThis->saveDialog.reset();

        if (outcome.failed())
            tellSaveFailed (*safeThis, outcome.getErrorMessage());
    };

    // The final false stops JUCE from deleting the dialog on dismissal, since saveDialog owns it
    // and resets it itself.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create (finished), false);
}
}
