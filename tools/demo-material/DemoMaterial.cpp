/*
 * Synthesizes the demo's kick and bass buffers from fixed formulas and a fixed-seed noise
 * generator, so each run yields the same samples. Both buffers take their length from
 * lengthInSamples and are filled in fixed chunks: one beat per kick hit, and half a beat per bass
 * note looked up in the note table.
 */
#include "DemoMaterial.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace QSP::Demo
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    // At 120 BPM this is 0.5 s.
    constexpr double secondsPerBeat = 60.0 / tempoBpm;
    constexpr double kickSeconds = 0.3;

    // Two bars of eighth notes in A minor (MIDI note numbers), repeated.
    constexpr std::array<int, 16> BASS_NOTES { 33, 33, 45, 33, 36, 33, 31, 33,
                                               33, 33, 45, 40, 38, 36, 31, 28 };

    // Equal temperament with note 69 at 440 Hz; for example, note 33 gives 440 * 2^-3 = 55 Hz.
    double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    /** A saw from its harmonics below `maxHz`, each rolled off a little faster than 1/n. */
    double bandLimitedSaw (double phase, double fundamentalHz, double maxHz)
    {
        double sum = 0.0;
        // Sums only the harmonics below maxHz: at 55 Hz with a maxHz of 8000, n runs from 1 to
        // 145.
        for (int n = 1; n * fundamentalHz < maxHz; ++n)
            sum += std::sin (twoPi * n * phase) / std::pow ((double) n, 1.2);
        return sum;
    }

    /** Fixed-seed xorshift noise in [-1, 1]: the kick's click. */
    class Noise
    {
    public:
        float next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Keeps the low 24 bits and divides by 2^23, which gives a value in [0, 2) before the
            // shift down to [-1, 1).
            return (float) (state & 0xFFFFFF) / (float) 0x800000 - 1.0f;
        }

    private:
        uint32_t state = 0x9E3779B9u;
    };
}

int lengthInSamples (double sampleRate)
{
    // 8 bars of 4 beats at 0.5 s each is 16 s, so at 48 kHz this returns 768000 samples.
    return (int) std::lround (bars * 4 * secondsPerBeat * sampleRate);
}

std::vector<float> kickPattern (double sampleRate)
{
    std::vector<float> out ((size_t) lengthInSamples (sampleRate), 0.0f);
    const auto beat = (size_t) std::lround (secondsPerBeat * sampleRate);
    Noise noise;

    const auto hitLength = (size_t) std::lround (kickSeconds * sampleRate);

    for (size_t hit = 0; hit < out.size(); hit += beat)
    {
        double phase = 0.0;

        // A hit that would run past the end of the buffer is cut short there.
        for (size_t i = 0; i < hitLength && hit + i < out.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            const double hz = 48.0 + 110.0 * std::exp (-t / 0.035); // the thump sweeps down to 48 Hz
            phase += hz / sampleRate;
            // Ramps the hit down to zero over its last 20 ms, so it ends without a step.
            const double fadeOut = std::min (1.0, (kickSeconds - t) / 0.02);
            const double body = std::sin (twoPi * phase) * std::exp (-t / 0.07) * fadeOut;
            const double click = t < 0.003 ? 0.25 * noise.next() * (1.0 - t / 0.003) : 0.0;
            out[hit + i] = (float) (0.7 * body + click);
        }
    }

    return out;
}

std::vector<float> bassLine (double sampleRate)
{
    std::vector<float> out ((size_t) lengthInSamples (sampleRate), 0.0f);
    // Half a beat is 0.25 s, or 12000 samples at 48 kHz; across 16 s that is 64 notes, four passes
    // through the table.
    const auto noteLength = (size_t) std::lround (0.5 * secondsPerBeat * sampleRate);
    // Caps the harmonics at 8 kHz, or at 0.45 of the sample rate if that is lower, which keeps
    // them below Nyquist.
    const double maxHz = std::min (8000.0, 0.45 * sampleRate);

    for (size_t start = 0, note = 0; start < out.size(); start += noteLength, ++note)
    {
        const double hz = noteHz (BASS_NOTES[note % BASS_NOTES.size()]);

        for (size_t i = 0; i < noteLength && start + i < out.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            // A 4 ms attack, a decay from 1 toward 0.55, and a 4 ms release before the note ends.
            const double envelope = std::min (1.0, t / 0.004) * (0.55 + 0.45 * std::exp (-t / 0.12))
                                    * std::min (1.0, (double) (noteLength - i) / (0.004 * sampleRate));
            // hz * t is the phase in cycles, and it restarts at 0 with each note.
            out[start + i] = (float) (0.12 * envelope * bandLimitedSaw (hz * t, hz, maxHz));
        }
    }

    return out;
}
}
