#pragma once

#include "state/ParameterTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter container's tree as saved states and preset files carry it, and how such a tree is put back. */
namespace QSP::ParameterState
{
/** Replaces the container's state with the tree, after setting aside values no parameter can hold:
    an entry whose value is not a number ("abc", "", "0x1F", "nan") is dropped (its parameter keeps its
    value), a value beyond the float range is pinned to it (its parameter then clamps it into its own
    range). Parameters missing from the tree keep their values, but those named in defaultWhenMissing
    go back to their defaults. A tree that, saved as it would then be,
    could not be read back is refused and changes nothing; returns false then. */
bool replace (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState,
              const juce::StringArray& defaultWhenMissing = {});

/** Replaces the container's parameters with those of a saved state block (see StateBlock); a block that
    is not acceptable changes nothing. */
void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
              const juce::StringArray& defaultWhenMissing = {});
}
