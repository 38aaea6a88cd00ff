#pragma once

// The material both sides of the host test process: a main signal, a kick-like sidechain pattern and
// the block sizes, generated identically in the reference renderer and the host test.

#include "TestSignals.h"

#include <cmath>
#include <vector>

namespace qsp::test::host
{
inline constexpr double sampleRate = 48000.0;
inline constexpr size_t length = 48000;

struct Material
{
    std::vector<float> mainLeft, mainRight, scLeft, scRight;
};

inline Material makeMaterial()
{
    Material m { noise (length, 31, 0.4f), noise (length, 32, 0.4f), {}, {} };

    // Decaying 60 Hz bursts every 250 ms, louder on the left: enough to duck, different per channel.
    m.scLeft.resize (length);
    m.scRight.resize (length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) (i % 12000) / sampleRate;
        const float burst = (float) (std::exp (-t * 18.0) * std::sin (2.0 * M_PI * 60.0 * t));
        m.scLeft[i] = 0.9f * burst;
        m.scRight[i] = 0.6f * burst;
    }
    return m;
}
}
