// Writes the factory presets as host preset files at build time:
//   quellspan-factory-presets lv2 <bundle folder> <plug-in URI>
//   quellspan-factory-presets vst3 <preset folder> <manufacturer code> <plug-in code> <VST3 category>
#include "HostPresetFiles.h"
#include "platform/ProductInfo.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto result = juce::Result::fail ("usage: quellspan-factory-presets lv2 BUNDLE URI | vst3 FOLDER MANUFACTURER PLUGIN CATEGORY");
    if (args.size() == 3 && args[0] == "lv2")
        result = QSP::HostPresets::writeLv2Presets (juce::File (args[1]), args[2]);
    else if (args.size() == 5 && args[0] == "vst3" && args[2].length() == 4 && args[3].length() == 4 && args[4].isNotEmpty())
        result = QSP::HostPresets::writeVst3Presets (juce::File (args[1]), { args[2], args[3], QSP::productName, args[4] });

    if (result.failed())
    {
        std::cerr << "quellspan-factory-presets: " << result.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
