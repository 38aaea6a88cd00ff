/*
 * Maps command-line text onto the processor's parameters and presets, and describes them back.
 * applyPreset and applySetting change the processor through its own preset manager and parameter
 * objects. When they fail, they throw ToolError with a message that lists what would have been
 * accepted. describeSettings and parameterTable read the same parameters for the report and for
 * --help. Parameters are told apart by dynamic_cast on their JUCE class: switch, choice, or ranged
 * number.
 */
#include "Settings.h"
#include "presets/FactoryPresets.h"
#include "ToolError.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <optional>

namespace QSP::Render
{
namespace
{
    // Builds the list shown after an unknown preset name, for example "factory: A, B; user: none"
    // when the scan found no user presets.
    juce::String validPresetNames (QSP::PresetManager& presets)
    {
        juce::StringArray factory, user;

        for (const auto& preset : QSP::Presets::FACTORY_PRESETS)
            factory.add (preset.name);

        for (const auto& preset : presets.getUserPresets())
            user.add (preset.name);

        return "factory: " + factory.joinIntoString (", ")
               + "; user: " + (user.isEmpty() ? juce::String ("none") : user.joinIntoString (", "));
    }

    // Only parameters that carry an ID are listed, since only those can be named in --set.
    juce::StringArray parameterIds (QSP::PluginProcessor& processor)
    {
        juce::StringArray ids;

        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->paramID);

        return ids;
    }

    /** A finite decimal number, written in full; locale-independent. */
    std::optional<float> parseNumber (const juce::String& text)
    {
        // std::from_chars ignores the locale, so '2.5' parses the same everywhere and '2,5' is
        // refused.
        const auto s = text.toStdString();
        float value = 0.0f;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);

        // Rejects trailing text such as '3dB', a leading space, values too large for a float, and
        // the 'inf' and 'nan' spellings that from_chars accepts.
        if (error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    std::optional<bool> parseSwitch (const juce::String& text)
    {
        // The text is lower-cased first, so 'ON' and 'True' are accepted too.
        const auto t = text.toLowerCase();
        if (t == "on" || t == "true" || t == "1")
            return true;
        if (t == "off" || t == "false" || t == "0")
            return false;
        return std::nullopt;
    }

    std::optional<int> parseChoice (const juce::AudioParameterChoice& choice, const juce::String& text)
    {
        // Matches a choice's name regardless of case, or its index written as plain digits. The
        // first match wins.
        for (int i = 0; i < choice.choices.size(); ++i)
            if (text.equalsIgnoreCase (choice.choices[i]) || text == juce::String (i))
                return i;

        return std::nullopt;
    }

    juce::String number (float value)
    {
        // Formats with three decimals, then strips trailing zeros and a bare point: 2.5 prints as
        // '2.5', 20 as '20', 0.125 as '0.125'.
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    juce::String rangeText (const juce::RangedAudioParameter& p)
    {
        const auto& range = p.getNormalisableRange();
        return number (range.start) + " to " + number (range.end)
               + (p.getLabel().isNotEmpty() ? " " + p.getLabel() : juce::String());
    }

    void setFloat (juce::RangedAudioParameter& p, const juce::String& text)
    {
        const auto value = parseNumber (text);
        const auto& range = p.getNormalisableRange();

        if (! value)
            failCommandLine ("--set " + p.paramID + ": '" + text + "' is not a number (" + rangeText (p) + ")");

        // The range check is done in the parameter's real units, before conversion to the 0-1
        // value.
        if (*value < range.start || *value > range.end)
            failCommandLine ("--set " + p.paramID + "=" + text + " is out of range: " + rangeText (p));

        // setValueNotifyingHost takes a normalised value, so the real value is first mapped
        // through the parameter's range.
        p.setValueNotifyingHost (p.convertTo0to1 (*value));
    }

    /** Why a listed user preset did not load: the file could not be opened, or it is no preset. */
    juce::String whyPresetFailed (const juce::File& file)
    {
        // Opened without blocking: the file may have turned into a FIFO since the preset scan listed it.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // When the open fails, the message carries the system's reason from errno.
        if (fd < 0)
            return "cannot be read: " + file.getFullPathName() + ": " + juce::String (std::strerror (errno));
        ::close (fd);
        // The file opened, so the failure lay in its contents. The descriptor is closed at once
        // because nothing is read from it.
        return "is not a preset file: " + file.getFullPathName();
    }
}

// An empty juce::File here means there is no usable folder; presetList and applyPreset test for
// that.
juce::File userPresetDirectory()
{
    return QSP::PresetFiles::userPresetFolder();
}

/** Applies a preset by the name the preset menu shows, through the processor's own preset manager;
    factory names win over user files of the same name. */
void applyPreset (QSP::PluginProcessor& processor, const juce::String& name)
{
    auto& presets = processor.getPresetManager();

    // Factory names are compared first and exactly, case included, so a user file with a factory
    // name is never reached.
    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
    {
        if (name == QSP::Presets::FACTORY_PRESETS[(size_t) i].name)
        {
            presets.loadFactoryPreset (i);
            return;
        }
    }

    // The user list is rescanned before the lookup, so files added since the last scan are found.
    presets.refreshUserPresets();
    const auto& user = presets.getUserPresets();

    for (size_t j = 0; j < user.size(); ++j)
    {
        if (user[j].name == name)
        {
            presets.loadUserPreset ((int) j);

            // The load's outcome is judged by the current index: anything other than j counts as a
            // failed load. The file is then checked to tell an unreadable file from a malformed
            // one.
            if (presets.getCurrentUserIndex() != (int) j)
                failFile ("user preset '" + name + "' " + whyPresetFailed (user[j].file));
            return;
        }
    }

    // The scan leaves out files over the size cap; one of this name is not unknown, only too large.
    if (const auto folder = userPresetDirectory(); folder != juce::File())
    {
        // Rebuilds the path this name would have: the folder, then fileNameFor of the trimmed
        // name, then the preset extension. This tells an oversized file apart from an unknown
        // name.
        const juce::File file (folder.getFullPathName() + "/" + QSP::PresetFiles::fileNameFor (name.trim())
                               + QSP::PresetFiles::fileExtension);
        if (file.existsAsFile() && file.getSize() > (juce::int64) QSP::PresetFiles::maxFileBytes)
            failFile ("user preset '" + name + "' is too large: " + file.getFullPathName() + " holds "
                      + juce::String (file.getSize()) + " bytes, more than the "
                      + juce::String ((juce::int64) QSP::PresetFiles::maxFileBytes) + " a preset file may hold");
    }

    // Reached only when no factory name, no scanned user preset and no oversized file matched.
    failCommandLine ("unknown preset '" + name + "' (" + validPresetNames (presets) + ")");
}

void applySetting (QSP::PluginProcessor& processor, const juce::String& id, const juce::String& value)
{
    // Only IDs in the processor's parameter tree are accepted. On a null result, every ID is
    // listed as help.
    auto* p = processor.getParameterTree().getParameter (id);

    if (p == nullptr)
        failCommandLine ("unknown parameter '" + id + "' (valid: " + parameterIds (processor).joinIntoString (", ") + ")");

    // A switch takes words or 1/0, and is then set to exactly 0 or 1.
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
    {
        const auto on = parseSwitch (value);
        if (! on)
            failCommandLine ("--set " + id + " takes on, off, true, false, 1 or 0, not '" + value + "'");
        p->setValueNotifyingHost (*on ? 1.0f : 0.0f);
    }
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
    {
        const auto index = parseChoice (*choice, value);
        if (! index)
            failCommandLine ("--set " + id + " takes " + choice->choices.joinIntoString ("/") + " or 0 to "
                             + juce::String (choice->choices.size() - 1) + ", not '" + value + "'");
        // The index becomes a normalised value through the choice's own range: index 2 of three
        // choices maps to 1.
        p->setValueNotifyingHost (p->convertTo0to1 ((float) *index));
    }
    else
    {
        // Anything that is neither a switch nor a choice is parsed and range-checked as a number.
        setFloat (*p, value);
    }
}

juce::var describeSettings (QSP::PluginProcessor& processor)
{
    auto* settings = new juce::DynamicObject();

    for (auto* p : processor.getParameters())
    {
        // Each test is for a distinct class. Parameters of none of the three kinds are left out of
        // the object.
        if (auto* b = dynamic_cast<juce::AudioParameterBool*> (p))
            settings->setProperty (b->paramID, b->get());
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            settings->setProperty (choice->paramID, choice->getCurrentChoiceName());
        else if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
            settings->setProperty (f->paramID, (double) f->get());
    }

    return settings;
}

juce::String parameterTable (QSP::PluginProcessor& processor)
{
    juce::String table;

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        juce::String values;
        // Switch and choice defaults are written as fixed text: off, and the first choice. For
        // numbers, the default is read in normalised form and converted back to real units.
        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            values = "on/off, default off";
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            values = choice->choices.joinIntoString ("/") + ", default " + choice->choices[0];
        else
            values = rangeText (*ranged) + ", step " + number (ranged->getNormalisableRange().interval)
                     + ", default " + number (ranged->convertFrom0to1 (ranged->getDefaultValue()));

        // IDs are padded to 21 columns so that the value descriptions line up.
        table << "  " << ranged->paramID.paddedRight (' ', 21) << values << "\n";
    }

    return table;
}

juce::String presetList()
{
    juce::String list;

    for (const auto& preset : QSP::Presets::FACTORY_PRESETS)
        list << "  " << juce::String (preset.name).paddedRight (' ', 28) << preset.description << "\n";

    // A default-constructed File means no folder could be found, so the user-preset line says
    // none.
    if (const auto folder = userPresetDirectory(); folder != juce::File())
        list << "  User presets: " << folder.getFullPathName() << "/NAME" << QSP::PresetFiles::fileExtension << "\n";
    else
        list << "  User presets: none (no usable home folder)\n";
    return list;
}
}
