#pragma once

// The sizes of the spectral engine and of the display analysers, fixed at compile time so every array is
// a member of its class and the audio thread never allocates.

namespace QSP
{
// Spectral engine: 1024-point frames every 256 samples, 513 bins; the output is the input of 1024
// samples ago, which is the latency reported to hosts.
inline constexpr int fftOrder = 10;
inline constexpr int fftSize = 1 << fftOrder;
inline constexpr int hopSize = 256;
inline constexpr int numBins = fftSize / 2 + 1;
inline constexpr int reportedLatency = 1024;
inline constexpr int maxChannels = 2;
static_assert ((fftSize & (fftSize - 1)) == 0 && (reportedLatency & (reportedLatency - 1)) == 0,
               "the rings wrap with a mask");

// Display analysers: 4096-point frames every 1024 samples, 2049 bins.
inline constexpr int displayFftOrder = 12;
inline constexpr int displayFftSize = 1 << displayFftOrder;
inline constexpr int displayHopSize = 1024;
inline constexpr int displayNumBins = displayFftSize / 2 + 1;

/** A full-scale sine centred on a bin reads fftSize / 2 in the Hann-windowed spectrum: the sidechain's
    magnitudes are in these raw units until they are turned into levels. */
inline constexpr float rawUnitsAtFullScale = (float) (fftSize / 2);

/** The lowest level and reduction the engine and the displays deal in. */
inline constexpr float dbFloor = -100.0f;
}
