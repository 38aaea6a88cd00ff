#pragma once

// Drives a real QSP::PluginProcessor the way a host does: layout, prepare, blocks of a chosen size.

#include "plugin/PluginProcessor.h"
#include "TestSignals.h"

#include <stdexcept>

namespace qsp::test
{
class Harness
{
public:
    explicit Harness (bool sidechainEnabled = false)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = sidechainEnabled ? juce::AudioChannelSet::stereo()
                                                               : juce::AudioChannelSet::disabled();
        if (! processor.setBusesLayout (layout))
            throw std::runtime_error ("layout refused");

        // Tests read the reduction per bin, as the editor and the renderer's report do.
        processor.getEngine().addReductionReader();
    }

    /** Sets a parameter in real units with host notification, as automation would. */
    void set (const juce::String& id, float value)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float raw (const juce::String& id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    void prepare (double sampleRate, int maxBlock = 4096) { processor.prepareToPlay (sampleRate, maxBlock); }

    /** Runs main (and sidechain, when given and the bus is on) through in blocks; returns the output. */
    Stereo run (const Stereo& main, const Stereo* sidechain = nullptr, int blockSize = 512)
    {
        Stereo out { std::vector<float> (main.size()), std::vector<float> (main.size()) };
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < main.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, main.size() - start);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, main.left.data() + start, n);
            buffer.copyFrom (1, 0, main.right.data() + start, n);

            if (sidechain != nullptr && channels >= 4)
            {
                buffer.copyFrom (2, 0, sidechain->left.data() + start, n);
                buffer.copyFrom (3, 0, sidechain->right.data() + start, n);
            }

            processor.processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), n, out.left.data() + start);
            std::copy_n (buffer.getReadPointer (1), n, out.right.data() + start);
        }

        return out;
    }

    /** The input delayed by the reported latency, scaled: what a transparent instance must output. */
    std::vector<float> delayed (const std::vector<float>& x, float gain = 1.0f) const
    {
        return qsp::test::delayed (x, (size_t) processor.getLatencySamples(), gain);
    }

    QSP::PluginProcessor processor;
};
}
