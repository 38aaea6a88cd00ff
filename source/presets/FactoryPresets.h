#pragma once

#include "dsp/DuckerSettings.h"

#include <array>

namespace QSP::Presets
{
struct FactoryPreset
{
    const char* name;
    int category;
    const char* description;
    DuckerSettings settings;
};

inline constexpr int numFactoryPresets = 14;
extern const std::array<FactoryPreset, numFactoryPresets> FACTORY_PRESETS;

/** Menu names of the categories 1 to 5; category 0 has no submenu. */
inline constexpr std::array<const char*, 6> CATEGORY_NAMES {
    "", "Kick to Bass", "Vocal to Bed", "Drums to Synth", "Bus / Glue", "Creative"
};
}
