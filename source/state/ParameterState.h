#pragma once

#include "Quellspan.h"

/** The parameter container's tree as saved states and preset files carry it, and how such a tree is put back. */
namespace QSP::ParameterState
{
/** The container's value-tree type: the root of the parameter tree in states and preset files. */
inline const juce::Identifier treeType { "PARAMETERS" };

/** True when the tree is a parameter tree (its type compared ignoring case). */
bool isParameterTree (const juce::ValueTree& tree);

/** Replaces the container's state with the tree, after setting aside values no parameter can hold:
    an entry whose value is not a number ("abc", "", "0x1F", "nan") is dropped (its parameter keeps its
    value), a value beyond the float range is pinned to it (its parameter then clamps it into its own
    range). Parameters missing from the tree keep their values. A tree that, saved as it would then be,
    could not be read back is refused and changes nothing; returns false then. */
bool replace (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState);
}
