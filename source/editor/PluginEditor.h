#pragma once

#include "engine/PluginProcessor.h"

/** The plug-in window; until the product's own editor lands it is JUCE's generic parameter editor. */
class VelmoraQuellspanEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit VelmoraQuellspanEditor (VelmoraQuellspanProcessor& p);
};
