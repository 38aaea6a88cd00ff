#pragma once

// Deterministic test material and buffer comparisons that say where they differ.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qsp::test
{
/** Uniform noise in [-amplitude, amplitude] from a fixed seed (xorshift, identical on every machine). */
inline std::vector<float> noise (size_t n, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> out (n);
    uint32_t s = seed * 2654435761u + 1u;
    for (auto& v : out)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = amplitude * ((float) (s & 0xFFFFFF) / (float) 0x800000 - 1.0f);
    }
    return out;
}

/** A sine centred on bin `bin` of an `fftSize`-point transform. */
inline std::vector<float> binSine (size_t n, int bin, int fftSize, float amplitude = 1.0f)
{
    std::vector<float> out (n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * (float) std::sin (2.0 * M_PI * bin * (double) i / fftSize);
    return out;
}

struct Difference
{
    float worst = 0.0f;
    size_t at = 0;
};

inline Difference maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        const float diff = std::abs (a[i] - b[i]);
        if (! (diff <= d.worst))
        {
            d.worst = diff;
            d.at = i;
        }
    }
    return d;
}

inline std::string describe (const Difference& d, const std::vector<float>& a, const std::vector<float>& b)
{
    std::ostringstream s;
    s << "worst difference " << d.worst << " at sample " << d.at;
    if (d.at < a.size() && d.at < b.size())
        s << " (" << a[d.at] << " vs " << b[d.at] << ")";
    return s.str();
}

/** A stereo signal, channel by channel. */
struct Stereo
{
    std::vector<float> left, right;

    static Stereo same (const std::vector<float>& x) { return { x, x }; }
    size_t size() const { return left.size(); }
};

/** The input delayed by a latency, scaled: what a transparent instance must output. */
inline std::vector<float> delayed (const std::vector<float>& x, size_t latency, float gain = 1.0f)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t t = latency; t < x.size(); ++t)
        y[t] = x[t - latency] * gain;
    return y;
}
}
