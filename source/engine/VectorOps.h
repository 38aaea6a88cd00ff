#pragma once

// Element-wise products for the windowing and the overlap-add, compiled for AVX2 as well as the base
// instruction set (see QSP_VECTOR_CLONES). The arrays must not overlap.

namespace QSP::VectorOps
{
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
