#include "editor/PluginEditor.h"

VelmoraQuellspanEditor::VelmoraQuellspanEditor (VelmoraQuellspanProcessor& p)
    : juce::GenericAudioProcessorEditor (p)
{
    setSize (480, 420);
}
