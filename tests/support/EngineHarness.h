#pragma once

// Drives the spectral ducker the way the plug-in does: settings in the parameters' units (set by parameter
// ID, clamped and snapped as the parameter would hold them), prepare, blocks of a chosen size.

#include "TestSignals.h"
#include "dsp/SpectralDucker.h"
#include "parameters/ParameterTable.h"

#include <stdexcept>

namespace qsp::test
{
class Harness
{
public:
    explicit Harness (bool sidechainEnabled = false) : sidechainOn (sidechainEnabled)
    {
        // Tests read the reduction per bin, as the editor and the renderer's report do.
        engine.addReductionReader();
    }

    /** Sets a setting by its parameter's ID, in real units, as automation would set the parameter. */
    void set (const juce::String& id, float value)
    {
        const auto& p = parameter (id);
        const auto range = p.range();
        p.set (settings, range.convertFrom0to1 (range.convertTo0to1 (value)));
    }

    float raw (const juce::String& id) const { return parameter (id).get (settings); }

    void prepare (double sampleRate, int = 4096)
    {
        engine.prepare (sampleRate);
        engine.setSettings (settings);
    }

    /** One block through the engine, in place; the sidechain channels only when the bus is on. */
    void processBlock (float* left, float* right, const float* scLeft, const float* scRight, int n)
    {
        QSP::SpectralDucker::Channels channels;
        channels.main = { left, right };
        channels.numMain = 2;
        channels.sidechainConnected = sidechainOn;
        if (sidechainOn)
        {
            channels.sidechainLeft = scLeft;
            channels.sidechainRight = scRight;
        }
        engine.setSettings (settings);
        engine.process (channels, n);
    }

    /** Runs main (and sidechain, when given and the bus is on) through in blocks; returns the output. */
    Stereo run (const Stereo& main, const Stereo* sidechain = nullptr, int blockSize = 512)
    {
        Stereo out = main;
        const std::vector<float> silence ((size_t) blockSize, 0.0f);

        for (size_t start = 0; start < main.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, main.size() - start);
            const float* scLeft = sidechain != nullptr ? sidechain->left.data() + start : silence.data();
            const float* scRight = sidechain != nullptr ? sidechain->right.data() + start : silence.data();
            processBlock (out.left.data() + start, out.right.data() + start, scLeft, scRight, n);
        }

        return out;
    }

    /** The input delayed by the reported latency, scaled: what a transparent instance must output. */
    std::vector<float> delayed (const std::vector<float>& x, float gain = 1.0f) const
    {
        return qsp::test::delayed (x, (size_t) engine.getLatencySamples(), gain);
    }

    QSP::DuckerSettings settings;
    QSP::SpectralDucker engine;

private:
    static const QSP::Params::Parameter& parameter (const juce::String& id)
    {
        if (const auto* p = QSP::Params::find (id))
            return *p;
        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    bool sidechainOn;
};
}
