#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user preset files: where they live, how a preset's name becomes a file name and back, and how a
    preset file is read and written. A preset file is the parameter tree's XML document, marked with the
    preset's name. */
namespace QSP::PresetFiles
{
inline constexpr const char* fileExtension = ".velmorapreset";

/** The largest preset file that is read or written. A real one is about 1 KB. */
inline constexpr size_t maxFileBytes = 1 << 20;

inline constexpr const char* noHomeFolder = "There is no usable home folder (HOME is empty or not an absolute path), "
                                            "so user presets have no folder.";

/** The user preset folder of this user ("Velmora/Quellspan/Presets" in the application-data folder), or an
    invalid file when the home folder is unset, empty or relative. Never creates it. */
juce::File userPresetFolder();

/** The preset folder where earlier versions saved, when it is another one (".config" in the home folder
    while XDG_CONFIG_HOME points elsewhere): its presets are still listed and loaded, new ones are saved to
    userPresetFolder(). Otherwise an invalid file. */
juce::File earlierUserPresetFolder();

/** Creates the folder with its parents if it is missing; a failure says why, for the user. */
juce::Result createFolder (const juce::File& folder);

/** The file name (without extension) a preset of this trimmed name is saved under: the name itself when
    it is a usable file name of at most 128 characters; otherwise the name with each of the characters
    "#@,;:<>*^|?\/ written as '#' and two hex digits, and a long one cut and ended with "#~" and a hash of
    the whole name. Distinct names get distinct files, short of a collision of two cut names' hashes,
    which saving refuses. Empty for an empty name. */
juce::String fileNameFor (const juce::String& presetName);

/** The name shown for a preset file: the file name read back ("#3A" as ':'), a cut name ending in "…". */
juce::String presetNameFromFileName (const juce::String& fileNameWithoutExtension);

/** The preset file of a file name in the folder. */
juce::File fileIn (const juce::File& folder, const juce::String& fileName);

/** A preset file's document: read only from a regular file within the size cap, and parsed from its bytes
    alone; invalid when it cannot be read. */
juce::ValueTree readDocument (const juce::File& file);

/** The name a preset file says it holds; empty when it names none or cannot be read. */
juce::String nameStoredIn (const juce::File& file);

/** Whether two paths reach one file: through a link, or a file system that ignores case. */
bool isSameFile (const juce::File& a, const juce::File& b);

/** A path as messages quote it. */
juce::String quoted (const juce::File& file);

/** Marks a parameter tree's document as the preset of this name, in the current file format. */
void markAsPreset (juce::XmlElement& document, const juce::String& name);

/** Writes the document beside the target and moves it over the target only once every byte is on disk,
    so a failed save never leaves a damaged preset behind; a failure says why. */
juce::Result writeAtomically (const juce::XmlElement& document, const juce::File& target);
}
