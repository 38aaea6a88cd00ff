#pragma once

#include "dsp/AutoSensitivity.h"
#include "dsp/DuckerSettings.h"
#include "dsp/EnvelopeBank.h"
#include "dsp/RangeWeights.h"
#include "dsp/SpectrumAnalyser.h"
#include "dsp/StftEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace QSP
{
/** The spectral ducker: the main channels lowered bin by bin where the sidechain is loud. It owns the
    block loop (settings ramps, the sidechain's detector signal, the frame step, the STFT of the main
    channels, the dry delay and the mix) and the values it publishes for a window to read. Plain settings
    in, audio in place; everything is sized at construction, so process() allocates nothing. */
class SpectralDucker
{
public:
    /** Where one block's channels are: the main channels, processed in place, and the sidechain's. */
    struct Channels
    {
        std::array<float*, maxChannels> main {};
        int numMain = 0;
        const float* sidechainLeft = nullptr;  // null: no sidechain (the detector is silent)
        const float* sidechainRight = nullptr; // null: a mono sidechain
        bool sidechainConnected = false;       // what the window says; the host may connect no channel
    };

    /** Clears all state for a new stream at this rate (48 kHz when the rate is not positive) and picks the
        frame that keeps its length in time (FrameSize::forRate). The first frames glide from the default
        settings to the ones set next. */
    void prepare (double sampleRate) noexcept;

    /** The frame picked at prepare, and with it the latency: the output is the input of this many
        samples ago. */
    FrameSize getFrameSize() const noexcept { return frame; }
    int getLatencySamples() const noexcept { return frame.latency(); }
    /** Clears the running state when the host stops processing. */
    void reset() noexcept;

    /** The settings from the next block on; the continuous ones ramp over 30 ms. A value that is not
        finite leaves its setting as it was. */
    void setSettings (const DuckerSettings& settings) noexcept;

    void process (const Channels& channels, int numSamples) noexcept;

    // Published for a window: written by the audio thread only, read without locks.
    std::atomic<float> mainInputRms { 0.0f };
    std::atomic<float> sidechainRms { 0.0f };
    std::atomic<float> sidechainSideRms { 0.0f };
    std::atomic<bool> sidechainConnected { false };
    std::atomic<int> sidechainFrameCount { 0 };
    std::atomic<float> effectiveThresholdDb { -50.0f };
    std::array<std::atomic<float>, maxNumBins> reductionDb {}; // the frame's bins; the rest read 0
    DisplayAnalyser inputAnalyser;
    DisplayAnalyser outputAnalyser;
    std::atomic<double> currentSampleRate { 48000.0 };
    std::atomic<int> frameOrder { fftOrder }; // of the frame picked at prepare, for readers of the arrays

    /** A component that shows the display spectra registers while it exists (any thread; counted). It
        reads the reduction per bin as well. */
    void addDisplayReader() noexcept { displayReaders.fetch_add (1); }
    void removeDisplayReader() noexcept { displayReaders.fetch_sub (1); }
    bool hasDisplayReader() const noexcept { return displayReaders.load() > 0; }

    /** Whoever reads reductionDb without showing the display spectra registers while it reads (any
        thread; counted). reductionDb is written only while someone reads it, and reads 0 otherwise:
        at the end of each block that completed a frame, the reduction of its last frame. */
    void addReductionReader() noexcept { reductionReaders.fetch_add (1); }
    void removeReductionReader() noexcept { reductionReaders.fetch_sub (1); }
    bool hasReductionReader() const noexcept { return hasDisplayReader() || reductionReaders.load() > 0; }

private:
    struct BlockMeters;

    int samplesUntilNextFrame() const noexcept;
    void processRun (const Channels& block, int start, int numSamples, BlockMeters& meters) noexcept;
    void foldSidechain (const Channels& block, int start, int numSamples, BlockMeters& meters) noexcept;
    template <typename Mix, typename Gain, typename Play>
    void mixWithDryLine (int channel, float* samples, Mix mix, Gain gain, Play play, int numSamples) noexcept;
    template <typename Mix, typename Gain>
    void mixWithDryLine (int channel, float* samples, Mix mix, Gain gain, bool listenGliding, int numSamples) noexcept;
    void processSpectralFrame() noexcept;
    void publishReduction (float thresholdDb, float depthDb) noexcept;
    void clearPublishedReduction() noexcept;
    void clearFrameState() noexcept;
    void publishMeters (const BlockMeters& meters) noexcept;

    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoothed smoothedSensitivityDb, smoothedDepthDb, smoothedAttackMs, smoothedReleaseMs;
    Smoothed smoothedLowHz, smoothedHighHz, smoothedOutputGain, smoothedMix;
    Smoothed smoothedListen; // 0 plays the output, 1 what the ducking removed; a crossfade between
    bool autoSensitivityOn = false;
    bool autoReleaseOn = false;
    SidechainMode sidechainMode = SidechainMode::stereo;

    SidechainAnalyser sidechainAnalyser;
    EnvelopeBank envelopes;
    RangeWeights rangeWeights;
    AutoSensitivity autoSensitivity;
    FrameSize frame;
    std::array<float, maxNumBins> gains {};
    std::array<float, maxNumBins> frameReductionDb {};
    StftEngine mainEngine; // both main channels' STFT

    // Work arrays of one run, the samples up to the next hop boundary.
    using RunArray = std::array<float, maxHopSize>;
    RunArray detectorRun {}, gainRun {}, mixRun {}, listenRun {};
    std::array<RunArray, maxChannels> spectralInputRuns {}, wetRuns {};

    std::atomic<int> displayReaders { 0 };
    std::atomic<int> reductionReaders { 0 };
    bool publishedReduction = false;

    struct FrameLaw
    {
        float thresholdDb, depthDb;
    };
    std::optional<FrameLaw> frameToPublish;

    std::array<std::array<float, maxFftSize>, maxChannels> dryDelay {}; // one frame's latency
    int dryPos = 0;
};
}
