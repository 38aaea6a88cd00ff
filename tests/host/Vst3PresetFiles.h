#pragma once

// The factory presets' .vstpreset files the build writes, one folder per menu category.

#include "HostTestPaths.h"

#include <juce_core/juce_core.h>

namespace qsp::test
{
/** Every .vstpreset file below the build's preset folder of the plug-in. */
inline juce::Array<juce::File> allVst3PresetFiles()
{
    return juce::File (QSP_VST3_PRESET_DIR).findChildFiles (juce::File::findFiles, true, "*.vstpreset");
}

/** The preset file of this name, in whichever category folder it is; juce::File() when there is none. */
inline juce::File vst3PresetFile (const juce::String& name)
{
    for (const auto& file : allVst3PresetFiles())
        if (file.getFileNameWithoutExtension() == name)
            return file;
    return {};
}
}
