#pragma once

// Branch-free logarithm and power of two for loops over bins. Written with plain arithmetic and bit
// moves only (no library calls, no branches), so the compiler turns a loop that calls them into vector
// code. Accurate to a few units in the last place of a float over the levels the engine meets.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// On x86-64 Linux a function marked with this is also compiled for AVX2 (eight floats per instruction
// instead of SSE2's four) and the loader picks the version the processor runs. Without FMA both
// versions round alike and give the same bits. Sanitizer builds go without: the loader runs the version
// picker before the sanitizer's runtime is up, and the instrumented picker crashes.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) \
    && ! defined(QSP_NO_VECTOR_CLONES)
 #define QSP_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define QSP_VECTOR_CLONES
#endif

namespace QSP::VectorMath
{
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

inline float floatOf (std::uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof (x));
    return x;
}

/** x when finite, else 0: how a NaN or an infinity enters the spectral path. */
inline float finiteOrZero (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

/** The natural logarithm of a positive normal float. Splits x into 2^e times m with m in
    [sqrt(1/2), sqrt(2)) and sums the series 2 atanh((m - 1) / (m + 1)), which converges fast there.
    Returned as the exponent and the logarithm of m, so callers can scale both without losing digits.
    For 0 or a denormal the exponent comes out as -127 or -126: far below any level of interest. */
struct SplitLog
{
    float exponent;
    float logMantissa;
};

inline SplitLog splitLog (float x) noexcept
{
    // Adding the distance from sqrt(1/2) to 1 carries into the exponent exactly when m >= sqrt(2).
    constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u;
    constexpr std::uint32_t oneBits = 0x3f800000u;
    const std::uint32_t shifted = bitsOf (x) + (oneBits - sqrtHalfBits);
    const auto exponent = (float) ((std::int32_t) (shifted >> 23) - 127);
    const float m = floatOf ((shifted & 0x007fffffu) + sqrtHalfBits);

    // The series 2 (s + s^3/3 + s^5/5 + ...), grouped in pairs (Estrin) to keep the chain short.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float s4 = s2 * s2;
    const float series = (2.0f + s2 * (2.0f / 3.0f)) + s4 * ((2.0f / 5.0f + s2 * (2.0f / 7.0f)) + s4 * (2.0f / 9.0f));
    return { exponent, s * series };
}

/** 20 log10 of a positive normal float; about -760 for 0 and denormals. */
inline float decibelsOfPositive (float x) noexcept
{
    constexpr float dbPerOctave = 6.0205999132796239f;    // 20 log10 (2)
    constexpr float dbPerNeper = 8.6858896380650366f;     // 20 / ln (10)
    const auto split = splitLog (x);
    return split.exponent * dbPerOctave + split.logMantissa * dbPerNeper;
}

/** 2 to the power y for y between -126 and 127: 2^round(y) times a polynomial in the remainder. */
inline float exp2 (float y) noexcept
{
    // Adding 1.5 * 2^23 rounds to an integer, which then sits in the low bits of the sum.
    constexpr float roundingShift = 12582912.0f;
    const float shifted = y + roundingShift;
    const float n = shifted - roundingShift;
    const auto power = (std::int32_t) (bitsOf (shifted) - bitsOf (roundingShift));

    // 2^f = e^(f ln 2) for f in [-1/2, 1/2], Taylor to the 7th power (error below 1e-8), grouped in
    // pairs (Estrin) so that the terms are computed side by side rather than one after another.
    const float x = (y - n) * 0.69314718055994531f;
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float low = (1.0f + x) + x2 * (1.0f / 2.0f + x * (1.0f / 6.0f));
    const float high = (1.0f / 24.0f + x * (1.0f / 120.0f)) + x2 * (1.0f / 720.0f + x * (1.0f / 5040.0f));
    const float p = low + x4 * high;
    return floatOf (bitsOf (p) + ((std::uint32_t) power << 23));
}
}
