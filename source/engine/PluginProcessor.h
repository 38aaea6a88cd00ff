#pragma once

#include "engine/AutoSensitivity.h"
#include "engine/EnvelopeBank.h"
#include "engine/MainProcessor.h"
#include "state/PresetManager.h"
#include "engine/RangeWeights.h"
#include "engine/SpectrumAnalyser.h"

#include <atomic>
#include <optional>

/** The host-facing processor: buses, parameters, the block loop and the values published for the editor. */
class VelmoraQuellspanProcessor : public juce::AudioProcessor
{
public:
    VelmoraQuellspanProcessor();
    ~VelmoraQuellspanProcessor() override;

    const juce::String getName() const override { return QSP::productName; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Init"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    PresetManager& getPresetManager() noexcept { return presetManager; }

    // Published for the editor: written by the audio thread only, read without locks.
    std::atomic<float> mainInputRms { 0.0f };
    std::atomic<float> sidechainRms { 0.0f };
    std::atomic<float> sidechainSideRms { 0.0f };
    std::atomic<bool> sidechainConnected { false };
    std::atomic<int> sidechainFrameCount { 0 };
    std::atomic<float> effectiveThresholdDb { -50.0f };
    std::array<std::atomic<float>, QSP::numBins> reductionDb {};
    QSP::DisplayAnalyser inputAnalyser;
    QSP::DisplayAnalyser outputAnalyser;
    std::atomic<double> currentSampleRate { 48000.0 };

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

    /** Per-bin linear gains of the latest frame, as the main channels' STFT applies them (audio thread only). */
    const float* getBinGains() const noexcept { return gains.data(); }

private:
    struct BlockMeters;
    struct BlockChannels;

    void updateParametersFromApvts() noexcept;
    int samplesUntilNextFrame() const noexcept;
    void processRun (const BlockChannels& block, int start, int numSamples, BlockMeters& meters) noexcept;
    void foldSidechain (const BlockChannels& block, int start, int numSamples, BlockMeters& meters) noexcept;
    template <typename Mix, typename Gain>
    void mixWithDryLine (int channel, float* samples, Mix mix, Gain gain, int numSamples) noexcept;
    void processSpectralFrame() noexcept;
    void publishReduction (float thresholdDb, float depthDb) noexcept;
    void clearPublishedReduction() noexcept;
    void clearFrameState() noexcept;
    void publishMeters (const BlockMeters& meters) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager;

    // Live raw parameter values; null if an ID were missing from the layout.
    std::atomic<float>* sensitivityParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* autoSensitivityParam = nullptr;
    std::atomic<float>* autoReleaseParam = nullptr;
    std::atomic<float>* lowParam = nullptr;
    std::atomic<float>* highParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* outputGainParam = nullptr;

    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoothed smoothedSensitivityDb, smoothedDepthDb, smoothedAttackMs, smoothedReleaseMs;
    Smoothed smoothedLowHz, smoothedHighHz, smoothedOutputGain, smoothedMix;
    bool autoSensitivityOn = false;
    bool autoReleaseOn = false;
    int sidechainMode = 0;

    QSP::SidechainAnalyser sidechainAnalyser;
    QSP::EnvelopeBank envelopes;
    QSP::RangeWeights rangeWeights;
    QSP::AutoSensitivity autoSensitivity;
    std::array<float, QSP::numBins> gains {};
    std::array<float, QSP::numBins> frameReductionDb {};
    QSP::MainProcessor mainEngine; // both main channels' STFT

    // Work arrays of one run, the samples up to the next hop boundary.
    using RunArray = std::array<float, QSP::hopSize>;
    RunArray detectorRun {}, gainRun {}, mixRun {};
    std::array<RunArray, QSP::maxChannels> spectralInputRuns {}, wetRuns {};

    std::atomic<int> displayReaders { 0 };
    std::atomic<int> reductionReaders { 0 };
    bool publishedReduction = false;

    struct FrameLaw
    {
        float thresholdDb, depthDb;
    };
    std::optional<FrameLaw> frameToPublish;

    std::array<std::array<float, QSP::reportedLatency>, QSP::maxChannels> dryDelay {};
    int dryPos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraQuellspanProcessor)
};
