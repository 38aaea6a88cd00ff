#include "plugin/PluginProcessor.h"
#include "parameters/ParameterLayout.h"
#include "platform/CrashLog.h"
#include "state/ParameterState.h"
#include "state/StateBlock.h"

namespace QSP
{
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, ParameterState::treeType, Params::createLayout()),
      presetManager (parameters)
{
    CrashLog::install();

    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue (Params::table[i].id);

    setLatencySamples (engine.getLatencySamples());
}

PluginProcessor::~PluginProcessor() = default;

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainInputChannelSet() != stereo || layouts.getMainOutputChannelSet() != stereo)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        return sidechain.isDisabled() || sidechain == stereo;
    }

    return true;
}

void PluginProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);
    setLatencySamples (engine.getLatencySamples());
    settings = {};
    readSettings();
}

void PluginProcessor::releaseResources()
{
    engine.reset();
}

/** The settings from the live parameter values. A missing parameter, or a NaN or infinity that a host's
    automation slipped past the parameter, leaves its setting at the last finite value read. */
void PluginProcessor::readSettings() noexcept
{
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        if (rawValues[i] == nullptr)
            continue;

        if (const auto value = rawValues[i]->load (std::memory_order_relaxed); std::isfinite (value))
            Params::table[i].set (settings, value);
    }

    engine.setSettings (settings);
}

/** The main channels (in place) and the sidechain's, as the host's buses lay them out in the buffer. */
SpectralDucker::Channels PluginProcessor::channelsOf (juce::AudioBuffer<float>& buffer) const noexcept
{
    SpectralDucker::Channels channels;
    const int bufferChannels = buffer.getNumChannels();

    channels.sidechainConnected = getBusCount (true) >= 2 && getChannelCountOfBus (true, 1) > 0;
    channels.numMain = std::min ({ getChannelCountOfBus (true, 0), maxChannels, bufferChannels });
    for (int c = 0; c < channels.numMain; ++c)
        channels.main[(size_t) c] = buffer.getWritePointer (c);

    if (channels.sidechainConnected)
    {
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        const int numSc = std::min ({ getChannelCountOfBus (true, 1), maxChannels, bufferChannels - first });

        if (numSc > 0)
            channels.sidechainLeft = buffer.getReadPointer (first);
        if (numSc > 1)
            channels.sidechainRight = buffer.getReadPointer (first + 1);
    }

    return channels;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    readSettings();
    engine.process (channelsOf (buffer), buffer.getNumSamples());
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateBlock::write (parameters, destData);
}

// Any thread: the preset manager hands the resulting parameter changes over to the message thread itself.
void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    presetManager.stateRestoreBegins();
    // Listening to what the ducking removes is a monitoring aid: a state from before it plays the output.
    ParameterState::restore (parameters, data, sizeInBytes, { Params::ID::listen });
    presetManager.stateRestored();
}
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QSP::PluginProcessor();
}
