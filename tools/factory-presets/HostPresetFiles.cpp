#include "HostPresetFiles.h"
#include "plugin/PluginProcessor.h"

namespace QSP::HostPresets
{
namespace
{
// The key under which JUCE's LV2 wrapper stores and restores the plug-in's state block (base64 text).
juce::String lv2StateKey (const juce::String& pluginUri)
{
    return pluginUri + ":StateString";
}

juce::String lv2BankUri (const juce::String& pluginUri, int category)
{
    return pluginUri + ":bank" + juce::String (category);
}

// Begins the block of the manifest that announces our presets; everything after it is ours.
constexpr const char* manifestMarker = "# Factory presets (written by quellspan-factory-presets)";

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String prefixes()
{
    return "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
}

/** The preset's value for each parameter's control port, for hosts that apply only port values (and so
    that every host's port shows the preset's value); the state below sets the same values. */
juce::String portValues (const DuckerSettings& settings)
{
    juce::String text ("\tlv2:port ");
    for (size_t i = 0; i < Params::table.size(); ++i)
    {
        const auto& parameter = Params::table[i];
        auto value = juce::String (parameter.get (settings));
        if (! value.containsAnyOf (".eE"))
            value << ".0";
        text << (i > 0 ? " , " : "") << "[\n\t\tlv2:symbol " << turtleString (parameter.id) << " ;\n\t\tpset:value "
             << value << "\n\t]";
    }
    return text + " ;\n";
}

/** A four-character registration code as the number JUCE derives the plug-in's class IDs from. */
uint32_t fourCharCode (const juce::String& code)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (uint8_t) code[i];
    return value;
}

juce::Result writeAtomically (const juce::File& target, const void* data, size_t size)
{
    const juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithData (data, size))
        return juce::Result::fail ("cannot write " + temporary.getFile().getFullPathName());
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result writeAtomically (const juce::File& target, const juce::String& text)
{
    return writeAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}

std::vector<FactoryState> factoryStates()
{
    std::vector<FactoryState> states;
    for (int i = 0; i < Presets::numFactoryPresets; ++i)
    {
        // A fresh instance each time: the state is what the preset alone gives, parameters only.
        QSP::PluginProcessor processor;
        processor.getPresetManager().loadFactoryPreset (i);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        states.push_back ({ Presets::FACTORY_PRESETS[(size_t) i], i, std::move (state) });
    }
    return states;
}

juce::String lv2PresetUri (const juce::String& pluginUri, int index)
{
    return pluginUri + ":factory" + juce::String (index + 1);
}

juce::String lv2PresetsTurtle (const juce::String& pluginUri, const std::vector<FactoryState>& states)
{
    juce::String ttl = prefixes() + "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";

    ttl << "<" << lv2StateKey (pluginUri) << ">\n"
        << "\ta rdf:Property ;\n"
        << "\trdfs:label \"plug-in state\" .\n\n";

    // Hosts that group presets (jalv) show one bank per menu category of the plug-in's own preset bar.
    for (int category = 1; category < (int) Presets::CATEGORY_NAMES.size(); ++category)
        ttl << "<" << lv2BankUri (pluginUri, category) << ">\n"
            << "\ta pset:Bank ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (juce::String::fromUTF8 (Presets::CATEGORY_NAMES[(size_t) category]))
            << " .\n\n";

    for (const auto& s : states)
    {
        ttl << "<" << lv2PresetUri (pluginUri, s.index) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (juce::String::fromUTF8 (s.preset.name)) << " ;\n"
            << "\trdfs:comment " << turtleString (juce::String::fromUTF8 (s.preset.description)) << " ;\n";
        if (s.preset.category > 0)
            ttl << "\tpset:bank <" << lv2BankUri (pluginUri, s.preset.category) << "> ;\n";
        ttl << portValues (s.preset.settings)
            << "\tstate:state [\n"
            << "\t\t<" << lv2StateKey (pluginUri) << "> " << turtleString (s.state.toBase64Encoding()) << "\n"
            << "\t] .\n\n";
    }
    return ttl;
}

juce::String lv2ManifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                     const std::vector<FactoryState>& states)
{
    auto text = manifest.upToFirstOccurrenceOf (manifestMarker, false, false).trimEnd() + "\n\n";
    text << manifestMarker << "\n" << prefixes() << "\n";

    for (const auto& s : states)
        text << "<" << lv2PresetUri (pluginUri, s.index) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
             << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return text;
}

juce::String vst3MetaInfo (const Vst3Plugin& plugin, const Presets::FactoryPreset& preset)
{
    juce::XmlElement info ("MetaInfo");
    const auto addAttribute = [&info] (const char* id, const juce::String& value)
    {
        auto* attribute = info.createNewChildElement ("Attr");
        attribute->setAttribute ("id", id);
        attribute->setAttribute ("value", value);
        attribute->setAttribute ("type", "string");
        attribute->setAttribute ("flags", "writeProtected");
    };

    addAttribute ("MediaType", "VstPreset");
    addAttribute ("PlugInName", plugin.name);
    addAttribute ("PlugInCategory", plugin.category);
    addAttribute ("Name", juce::String::fromUTF8 (preset.name));
    if (preset.category > 0)
        addAttribute ("MusicalCategory", juce::String::fromUTF8 (Presets::CATEGORY_NAMES[(size_t) preset.category]));

    juce::XmlElement::TextFormat format;
    format.customEncoding = "utf-8";
    return info.toString (format);
}

juce::MemoryBlock vst3PresetFile (const Vst3Plugin& plugin, const Presets::FactoryPreset& preset,
                                  const juce::MemoryBlock& componentState)
{
    // The class the preset applies to: the component class ID, as the 32 hex digits of its bytes.
    const auto classId = juce::VST3ClientExtensions::convertJucePluginId (
        fourCharCode (plugin.manufacturerCode), fourCharCode (plugin.pluginCode),
        juce::VST3ClientExtensions::InterfaceType::component);
    juce::String classIdText;
    for (const auto byte : classId)
        classIdText << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();

    const auto metaInfo = vst3MetaInfo (plugin, preset);

    // Header: "VST3", format version 1, class ID, offset of the chunk list; then the component state
    // ("Comp"), the meta-information ("Info") and the chunk list ("List": count, then id, offset and size
    // of each chunk). Little-endian.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = (juce::int64) componentState.getSize();
    const auto infoSize = (juce::int64) metaInfo.getNumBytesAsUTF8();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classIdText.toRawUTF8(), 32);
    out.writeInt64 (headerSize + stateSize + infoSize);
    out.write (componentState.getData(), componentState.getSize());
    out.write (metaInfo.toRawUTF8(), (size_t) infoSize);
    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    out.write ("Info", 4);
    out.writeInt64 (headerSize + stateSize);
    out.writeInt64 (infoSize);
    return out.getMemoryBlock();
}

juce::String vst3PresetPath (const Presets::FactoryPreset& preset)
{
    const auto fileName = juce::File::createLegalFileName (juce::String::fromUTF8 (preset.name)) + ".vstpreset";
    if (preset.category <= 0)
        return fileName;

    // "Bus / Glue" is a category, not a folder inside another.
    const auto category = juce::String::fromUTF8 (Presets::CATEGORY_NAMES[(size_t) preset.category]).replace ("/", "-");
    return juce::File::createLegalFileName (category) + "/" + fileName;
}

juce::Result writeLv2Presets (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    if (! manifestFile.existsAsFile())
        return juce::Result::fail ("no manifest.ttl in " + bundle.getFullPathName());

    const auto states = factoryStates();
    if (const auto r = writeAtomically (bundle.getChildFile ("presets.ttl"), lv2PresetsTurtle (pluginUri, states)); r.failed())
        return r;
    return writeAtomically (manifestFile, lv2ManifestWithPresets (manifestFile.loadFileAsString(), pluginUri, states));
}

juce::Result writeVst3Presets (const juce::File& folder, const Vst3Plugin& plugin)
{
    if (const auto r = folder.createDirectory(); r.failed())
        return r;

    juce::Array<juce::File> written;
    for (const auto& s : factoryStates())
    {
        const auto file = folder.getChildFile (vst3PresetPath (s.preset));
        const auto data = vst3PresetFile (plugin, s.preset, s.state);
        if (const auto r = file.getParentDirectory().createDirectory(); r.failed())
            return r;
        if (const auto r = writeAtomically (file, data.getData(), data.getSize()); r.failed())
            return r;
        written.add (file);
    }

    // Files of an earlier layout or of presets since renamed; then the folders they leave empty.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, true, "*.vstpreset"))
        if (! written.contains (old))
            old.deleteFile();
    for (const auto& category : folder.findChildFiles (juce::File::findDirectories, false))
        if (category.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            category.deleteFile();

    return juce::Result::ok();
}
}
