#include "presets/FactoryPresets.h"

namespace QSP::Presets
{
// name, category, description,
// { sensitivity, depth, attack, release, auto sensitivity, auto release, range low, range high, mix,
//   sidechain mode, output gain }
const std::array<FactoryPreset, numFactoryPresets> FACTORY_PRESETS { {
    { "Default", 0, "Parameter defaults. Start from scratch. Full active range.",
      { -50.0f, 24.0f, 5.0f, 100.0f, false, false, 20.0f, 20000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Kick to Bass - Tight", 1, "Surgical, just where kick lives. Range: 20-300 Hz.",
      { -55.0f, 18.0f, 2.0f, 60.0f, false, false, 20.0f, 300.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Kick to Bass - Loose", 1, "Reaches into low-mids for musical pump. Range: 20-700 Hz.",
      { -50.0f, 12.0f, 5.0f, 200.0f, false, false, 20.0f, 700.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Kick to Bass - Heavy", 1, "Wide enough for dense-mix clutter. Auto-Release on, Max SC.",
      { -55.0f, 30.0f, 1.0f, 80.0f, false, true, 20.0f, 1200.0f, 100.0f, SidechainMode::max, 0.0f } },
    { "Vocal to Bed - Subtle", 2, "Vocal core only, conservative. Range: 300 Hz - 4 kHz.",
      { -45.0f, 6.0f, 8.0f, 250.0f, false, false, 300.0f, 4000.0f, 100.0f, SidechainMode::stereo, 1.0f } },
    { "Vocal to Bed - Pop", 2, "Catches chest and air. Range: 200 Hz - 6 kHz.",
      { -45.0f, 12.0f, 5.0f, 180.0f, false, false, 200.0f, 6000.0f, 100.0f, SidechainMode::stereo, 1.0f } },
    { "Hats to Synth Top", 3, "High-frequency carve only. Range: 3 kHz - 20 kHz.",
      { -50.0f, 10.0f, 3.0f, 100.0f, false, false, 3000.0f, 20000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Snare to Pad", 3, "Snare body through presence. Range: 150 Hz - 8 kHz.",
      { -45.0f, 16.0f, 1.0f, 80.0f, false, false, 150.0f, 8000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Mix Glue - Whole Spectrum", 4, "Light all-frequency ducking. Auto-Sens on, full range.",
      { -55.0f, 5.0f, 10.0f, 300.0f, true, false, 20.0f, 20000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Mix Glue - Auto Adapt", 4, "Set-and-forget. Both Auto modes on, full range.",
      { -50.0f, 8.0f, 5.0f, 100.0f, true, true, 20.0f, 20000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Pump - EDM Sidechain", 5, "EDM breathe. Kick zone only, preserves top air. Max SC.",
      { -60.0f, 24.0f, 1.0f, 350.0f, false, false, 20.0f, 1000.0f, 100.0f, SidechainMode::max, 0.0f } },
    { "Pump - Slow Wash", 5, "Rhythmic pad wash. Affects whole spectrum.",
      { -55.0f, 18.0f, 5.0f, 600.0f, false, false, 20.0f, 20000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "De-Esser", 2, "Sibilance carve. Range: 5-9 kHz. Fast attack/release.",
      { -45.0f, 12.0f, 0.5f, 40.0f, false, false, 5000.0f, 9000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
    { "Lead Synth Carve", 3, "Vocal carves lead synth. Range: 800 Hz - 5 kHz.",
      { -45.0f, 18.0f, 3.0f, 120.0f, false, false, 800.0f, 5000.0f, 100.0f, SidechainMode::stereo, 0.0f } },
} };
}
