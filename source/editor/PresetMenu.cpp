/*
 * Builds the preset popup menu from the preset manager's current state, giving each item an ID
 * from which the handler can recover what was chosen. Factory presets come from the factory table,
 * grouped by category: category 0 at the top level and the others as submenus. User presets follow
 * in their own submenu, then the fixed commands. The current factory or user preset is ticked.
 */
#include "editor/PresetMenu.h"
#include "presets/FactoryPresets.h"

namespace QSP::PresetMenu
{
namespace
{
using Presets::FACTORY_PRESETS;

// The whole table is scanned once per category, so items keep table order within a category; the
// ID factoryBase + i lets the handler subtract factoryBase to get table index i back.
void addFactoryItems (juce::PopupMenu& menu, int category, int currentFactoryIndex)
{
    for (int i = 0; i < Presets::numFactoryPresets; ++i)
        if (FACTORY_PRESETS[(size_t) i].category == category)
            menu.addItem (factoryBase + i, juce::String::fromUTF8 (FACTORY_PRESETS[(size_t) i].name), true,
                          i == currentFactoryIndex);
}

juce::PopupMenu userPresetMenu (QSP::PresetManager& presets)
{
    juce::PopupMenu menu;
    const auto& userPresets = presets.getUserPresets();
    for (size_t j = 0; j < userPresets.size(); ++j)
        menu.addItem (userBase + (int) j, userPresets[j].name, true, (int) j == presets.getCurrentUserIndex());
    return menu;
}
}

juce::PopupMenu build (QSP::PresetManager& presets)
{
    juce::PopupMenu menu;
    const auto current = presets.getCurrentFactoryIndex();

    // Category 0 sits at the top level; the others are submenus in category order.
    addFactoryItems (menu, 0, current);
    // Categories run from 1 to one below the size of CATEGORY_NAMES, and each gets a submenu even
    // when no preset falls in it.
    for (int category = 1; category < (int) Presets::CATEGORY_NAMES.size(); ++category)
    {
        juce::PopupMenu submenu;
        addFactoryItems (submenu, category, current);
        menu.addSubMenu (Presets::CATEGORY_NAMES[(size_t) category], submenu);
    }

    // The user submenu and its separator appear only when the user list is non-empty.
    if (! presets.getUserPresets().empty())
    {
        menu.addSeparator();
        menu.addSubMenu ("User Presets", userPresetMenu (presets));
    }

    menu.addSeparator();
    menu.addItem (saveAs, "Save Preset As...");
    menu.addItem (resetToDefault, "Reset to Default");
    menu.addItem (refreshList, "Refresh User Preset List");
    menu.addItem (openFolder, "Open User Preset Folder");
    return menu;
}
}
