// A plug-in stand-in built as a shared object, for the crash log tests of a host that loads the plug-in.

#include "plugin/PluginProcessor.h"

#include <cstdint>

extern "C"
{
/** Constructs and destroys one processor, as a host's plug-in scan does. */
__attribute__ ((visibility ("default"))) void qspConstructProcessor();

/** Constructs a processor and crashes inside the plug-in's own code while it exists. */
__attribute__ ((visibility ("default"))) void qspCrashInsidePlugin();

void qspConstructProcessor()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const QSP::PluginProcessor processor;
}

void qspCrashInsidePlugin()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const QSP::PluginProcessor processor;

    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*> (address) = 1;
}
}
