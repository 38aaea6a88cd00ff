// Prints the parameter values the plug-in's own preset bar sets for each factory preset, so the host test
// can compare what hosts load from the preset files against them: one line per preset, in table order,
// the name, a tab, then "<id>=<value>" for each of the eleven parameters, separated by spaces.
#include "presets/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
    {
        QSP::PluginProcessor processor;
        processor.getPresetManager().loadFactoryPreset (i);
        std::printf ("%s\t", QSP::Presets::FACTORY_PRESETS[(size_t) i].name);

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                std::printf ("%s=%.9g ", ranged->getParameterID().toRawUTF8(),
                             (double) processor.getParameterTree().getRawParameterValue (ranged->getParameterID())->load());
        std::printf ("\n");
    }
    return 0;
}
