#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The parameter container's value tree as saved states and preset files carry it. */
namespace QSP::ParameterState
{
/** The container's value-tree type: the root of the parameter tree in states and preset files. */
inline const juce::Identifier treeType { "PARAMETERS" };

/** True when the tree is a parameter tree (its type compared ignoring case). */
inline bool isParameterTree (const juce::ValueTree& tree)
{
    return tree.getType().toString().equalsIgnoreCase (treeType.toString());
}
}
