#pragma once

// Shared by the fuzz targets: a temporary HOME set up before JUCE first looks at it, one processor for the
// whole run, and the checks every input must pass.

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// libFuzzer's entry points, which each fuzz target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace qsp::fuzz
{
/** Points HOME and XDG_CONFIG_HOME at a fresh folder (removed at exit), so presets never touch the user's. */
inline void useTemporaryHome()
{
    static char pattern[] = "/tmp/quellspan-fuzz-home-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
        std::abort();

    setenv ("HOME", pattern, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (pattern) + "/.config").c_str(), 1);
    std::atexit ([]
    {
        std::error_code ignored;
        std::filesystem::remove_all (pattern, ignored);
    });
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
