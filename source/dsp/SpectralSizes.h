#pragma once

// The sizes of the spectral engine and of the display analysers. The frame keeps its length in time: 1024
// samples at rates up to 64 kHz, twice that for each doubling of the rate above. Every array is sized for
// the largest frame, so a new rate needs no allocation.

namespace QSP
{
// Spectral engine at rates up to 64 kHz: 1024-point frames every 256 samples, 513 bins; the output is the
// input of 1024 samples ago, which is the latency reported to hosts.
inline constexpr int fftOrder = 10;
inline constexpr int fftSize = 1 << fftOrder;
inline constexpr int hopSize = fftSize / 4;
inline constexpr int numBins = fftSize / 2 + 1;
inline constexpr int reportedLatency = fftSize;
inline constexpr int maxChannels = 2;

// Display analysers at rates up to 64 kHz: 4096-point frames every 1024 samples, 2049 bins.
inline constexpr int displayFftOrder = fftOrder + 2;
inline constexpr int displayFftSize = 1 << displayFftOrder;
inline constexpr int displayHopSize = displayFftSize / 4;
inline constexpr int displayNumBins = displayFftSize / 2 + 1;

/** The highest rate of the 1024-point frame; each doubling above it doubles the frame, up to 8192 points
    (rates up to 512 kHz). Faster rates keep the 8192-point frame. */
inline constexpr double highestRateOfBaseFrame = 64000.0;
inline constexpr int maxFftOrder = fftOrder + 3;
inline constexpr int maxFftSize = 1 << maxFftOrder;
inline constexpr int maxHopSize = maxFftSize / 4;
inline constexpr int maxNumBins = maxFftSize / 2 + 1;
inline constexpr int maxDisplayFftOrder = maxFftOrder + 2;
inline constexpr int maxDisplayNumBins = (1 << maxDisplayFftOrder) / 2 + 1;

/** The frame of one sample rate: 2^order points every quarter frame, the display analysers four times
    as long at a hop of one frame, and a latency of one frame. */
struct FrameSize
{
    int order = fftOrder;

    constexpr int size() const noexcept { return 1 << order; }
    constexpr int hop() const noexcept { return size() / 4; }
    constexpr int bins() const noexcept { return size() / 2 + 1; }
    constexpr int latency() const noexcept { return size(); }
    constexpr int displayOrder() const noexcept { return order + 2; }
    constexpr int displaySize() const noexcept { return 1 << displayOrder(); }
    constexpr int displayBins() const noexcept { return displaySize() / 2 + 1; }

    /** The smallest frame, 1024 · 2^k, for which the rate / 2^k is at most 64 kHz; 1024 for a rate that
        is not positive, 8192 above 512 kHz. */
    static constexpr FrameSize forRate (double sampleRate) noexcept
    {
        FrameSize frame;
        for (double rate = sampleRate; rate > highestRateOfBaseFrame && frame.order < maxFftOrder; rate *= 0.5)
            ++frame.order;
        return frame;
    }
};

/** A full-scale sine centred on a bin reads fftSize / 2 in the Hann-windowed spectrum of a 1024-point
    frame: the sidechain's magnitudes are in these raw units until they are turned into levels. Longer
    frames' magnitudes are scaled to the same units. */
inline constexpr float rawUnitsAtFullScale = (float) (fftSize / 2);

/** The lowest level and reduction the engine and the displays deal in. */
inline constexpr float dbFloor = -100.0f;
}
