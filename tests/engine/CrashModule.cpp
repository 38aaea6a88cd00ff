// A plug-in stand-in built as a shared object, for the crash log test of a host that unloads the plug-in.

#include "engine/PluginProcessor.h"

extern "C"
{
/** Constructs and destroys one processor, as a host's plug-in scan does. */
__attribute__ ((visibility ("default"))) void qspConstructProcessor();

void qspConstructProcessor()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const VelmoraQuellspanProcessor processor;
}
}
