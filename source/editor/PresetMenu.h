#pragma once

#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QSP::PresetMenu
{
/** Item IDs: factory preset i is factoryBase + i, user preset j is userBase + j, then the commands. */
inline constexpr int factoryBase = 1000;
inline constexpr int userBase = 2000;
inline constexpr int saveAs = 3001;
inline constexpr int refreshList = 3002;
inline constexpr int resetToDefault = 3003;
inline constexpr int openFolder = 3004;

/** The preset menu for the manager's current state: factory presets by category, the user presets (when
    there are any) and the commands, with the current preset ticked. */
juce::PopupMenu build (QSP::PresetManager& presets);
}
