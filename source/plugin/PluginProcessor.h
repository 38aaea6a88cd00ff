#pragma once

#include "dsp/SpectralDucker.h"
#include "plugin/Lv2Meters.h"
#include "parameters/ParameterTable.h"
#include "platform/ProductInfo.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QSP
{
/** The host-facing plug-in: its buses, its parameters and their settings snapshot, its saved state and
    its window. The audio work is the engine's. */
class PluginProcessor : public juce::AudioProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override { return productName; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    /** Defined with the window (editor/PluginEditor.cpp), so that the plug-in never includes it. */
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
    /** The engine, for the values it publishes to the window. */
    SpectralDucker& getEngine() noexcept { return engine; }

    /** The LV2's meters (its control output ports). */
    juce::LV2ClientExtensions* getLV2ClientExtensions() override { return &lv2Meters; }

private:
    void readSettings() noexcept;
    SpectralDucker::Channels channelsOf (juce::AudioBuffer<float>& buffer) const noexcept;

    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager;

    // The live raw values, in table order; null if an ID were missing from the layout.
    std::array<std::atomic<float>*, Params::numParameters> rawValues {};
    DuckerSettings settings;

    SpectralDucker engine;
    Lv2Meters lv2Meters { engine };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
}
