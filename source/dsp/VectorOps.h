#pragma once

// Element-wise products for the windowing and the overlap-add, compiled for AVX2 as well as the base
// instruction set (see QSP_VECTOR_CLONES). The arrays must not overlap.

#include <cstddef>

namespace QSP::VectorOps
{
/** Asks for every cache line of the first `count` elements of an array that are about to be overwritten
    element by element, for writing. Published arrays of atomics have usually left the cache since their last frame, and their
    stores, which cannot be vectorised, would otherwise each wait for their line in turn; asked for
    ahead, the lines arrive while other work runs. */
template <typename Array>
void prefetchForWriting (Array& array, size_t count) noexcept
{
    constexpr size_t perLine = 64 / sizeof (array[0]);
    for (size_t i = 0; i < count; i += perLine)
        __builtin_prefetch (&array[i], 1);
}

/** dest[i] = a[i] * b[i] */
void multiply (float* dest, const float* a, const float* b, int n) noexcept;

/** dest[i] += a[i] * b[i] */
void addProduct (float* dest, const float* a, const float* b, int n) noexcept;

/** dest[i] *= factors[i] */
void multiplyInPlace (float* dest, const float* factors, int n) noexcept;

/** pairs[2k] = pairs[2k + 1] = x[k]: a gain per bin as factors for a spectrum packed as re, im pairs.
    Multiplying by these is plain element-wise work, where scaling the pairs by x directly would have
    the vector code take the spectrum apart and put it back together for every eight bins. */
void duplicateEach (const float* x, float* pairs, int n) noexcept;
}
