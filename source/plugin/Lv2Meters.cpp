/*
 * Maps the engine's atomic readouts onto three LV2 output ports: the largest per-bin gain
 * reduction, and the main and sidechain RMS levels in decibels.
 */
#include "plugin/Lv2Meters.h"

#include <algorithm>
#include <cmath>

namespace QSP
{
namespace
{
    // The host's port index is switched on directly, so these must stay in the order
    // getOutputPorts lists the ports.
    enum Port
    {
        gainReduction,
        mainInputLevel,
        sidechainInputLevel
    };

    constexpr float levelFloorDb = -100.0f, levelCeilingDb = 6.0f;

    // An RMS of zero or below reads as the floor, since log10 would not give a usable value; 0.01
    // gives -40 dB, while 4 gives about 12 dB, clamped to 6.
    float levelDb (float rms) noexcept
    {
        return rms > 0.0f ? std::clamp (20.0f * std::log10 (rms), levelFloorDb, levelCeilingDb) : levelFloorDb;
    }
}

Lv2Meters::~Lv2Meters()
{
    // Only a meter that registered itself as a reader unregisters, which keeps the engine's reader
    // registrations balanced.
    if (readingReduction)
        engine.removeReductionReader();
}

std::vector<juce::LV2ClientExtensions::OutputPort> Lv2Meters::getOutputPorts() const
{
    return { { "gainReduction", "Gain Reduction", "dB", 0.0f, 36.0f },
             { "mainInputLevel", "Main Input Level", "dB", levelFloorDb, levelCeilingDb },
             { "sidechainInputLevel", "Sidechain Input Level", "dB", levelFloorDb, levelCeilingDb } };
}

float Lv2Meters::getOutputPortValue (int index) noexcept
{
    switch (index)
    {
        case gainReduction:
        {
            // The engine publishes the reduction per bin only while someone reads it: from the first
            // block an LV2 host runs, the meter does.
            if (! readingReduction)
            {
                engine.addReductionReader();
                readingReduction = true;
            }

            float largest = 0.0f;
            const auto bins = (size_t) engine.getFrameSize().bins();
            for (size_t k = 0; k < bins; ++k)
                largest = std::max (largest, engine.reductionDb[k].load (std::memory_order_relaxed));
            return largest;
        }
        case mainInputLevel: return levelDb (engine.mainInputRms.load (std::memory_order_relaxed));
        case sidechainInputLevel: return levelDb (engine.sidechainRms.load (std::memory_order_relaxed));
        default: return 0.0f;
    }
}
}
