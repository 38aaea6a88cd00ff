#pragma once

#include <vector>

namespace QSP::Demo
{
/** Deterministic demo material at 120 BPM: the same samples on every machine, no recordings. */
inline constexpr double tempoBpm = 120.0;
inline constexpr int bars = 8;

/** A four-to-the-floor kick, one hit per beat: a pitch-swept sine with a short click. Mono. */
std::vector<float> kickPattern (double sampleRate);

/** An eighth-note bass line of band-limited saws, bright enough to reach well above 1 kHz. */
std::vector<float> bassLine (double sampleRate);

/** Length of both, in samples. */
int lengthInSamples (double sampleRate);
}
