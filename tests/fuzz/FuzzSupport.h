#pragma once

// Shared by the fuzz targets: a temporary HOME set up before JUCE first looks at it, one processor for the
// whole run, and the checks every input must pass.

#include "TemporaryHome.h"
#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// libFuzzer's entry points, which each fuzz target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace qsp::fuzz
{
/** A fresh HOME for the run (removed at exit), so presets never touch the user's. */
inline void useTemporaryHome()
{
    static const auto home = qsp::test::useTemporaryHome ("quellspan-fuzz-home");
    if (home.empty())
        std::abort();
    std::atexit ([] { qsp::test::removeTemporaryHome (home); });
}

/** JUCE (with its message manager, which the preset manager's timer needs) and one processor for the whole
    run. Neither is ever destroyed: at exit, JUCE's own function statics may already be gone when a static
    of ours would shut JUCE down. Both stay reachable from these pointers, so they are no leak either. */
inline QSP::PluginProcessor& processor()
{
    static auto* juceLibrary = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new QSP::PluginProcessor();
    juce::ignoreUnused (juceLibrary);
    return *instance;
}

/** The HOME and the processor, before the first input. */
inline void initialise()
{
    useTemporaryHome();
    processor();
}

/** Whatever the input, every parameter holds a finite value inside its range. */
inline void checkParametersAreUsable (QSP::PluginProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            std::abort();

        const auto& range = ranged->getNormalisableRange();
        const float value = p.getParameterTree().getRawParameterValue (ranged->getParameterID())->load();
        if (! (value >= range.start && value <= range.end))
            std::abort();
    }
}

inline std::vector<float> parameterValues (QSP::PluginProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
}
