#pragma once

#include "Quellspan.h"

/** The instance state hosts keep in their projects: a small binary header ("VC2!", the text length) around a
    one-line XML document whose root "VelmoraQuellspanState" wraps the parameter tree. */
namespace QSP::StateBlock
{
inline constexpr int currentVersion = 4;

/** Writes the block for the container's current parameters; writes nothing if the container has no tree. */
void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination);

/** The parameter tree held by a block (the wrapped form, or the bare legacy tree); invalid when the block
    is not acceptable. */
juce::ValueTree read (const void* data, int sizeInBytes);

/** Replaces the container's parameters with those of the block; an unacceptable block changes nothing. */
void restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);
}
