#pragma once

#include "dsp/SpectralDucker.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QSP
{
/** The engine's readouts as the LV2's control output ports, for hosts to show as meters: the gain
    reduction the window's readout shows and the two input levels. */
class Lv2Meters final : public juce::LV2ClientExtensions
{
public:
    explicit Lv2Meters (SpectralDucker& engineToRead) : engine (engineToRead) {}
    ~Lv2Meters() override;

    std::vector<OutputPort> getOutputPorts() const override;
    float getOutputPortValue (int index) noexcept override;

private:
    SpectralDucker& engine;
    bool readingReduction = false; // audio thread only
};
}
