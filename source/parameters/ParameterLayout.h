#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QSP::Params
{
/** The host parameters of the table, in its order. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
}
