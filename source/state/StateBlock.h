#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The instance state hosts keep in their projects: a small binary header ("VC2!", the text length) around a
    one-line XML document whose root "VelmoraQuellspanState" wraps the parameter tree. */
namespace QSP::StateBlock
{
inline constexpr int currentVersion = 4;

/** The longest document a block may hold. A real one is about 1 KB; a preset file (at most 1 MiB) whose
    every character the writer escapes (a quote becomes "&quot;") still fits. */
inline constexpr size_t maxTextBytes = 8 << 20;

/** Writes the block for the container's current parameters; writes nothing if the container has no tree. */
void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination);

/** The parameter tree held by a block (the wrapped form, or the bare legacy tree); invalid when the block
    is not acceptable. */
juce::ValueTree read (const void* data, int sizeInBytes);

/** True when a block holding this parameter tree would be read back: within the size and the caps of the
    XML reading. A tree from outside that fails this is refused, so that no accepted input turns into a
    saved state that the next restore refuses. */
bool wouldReadBack (const juce::ValueTree& parameterTree);
}
