#pragma once

// Element-wise products for the windowing and the overlap-add, compiled for AVX2 as well as the base
// instruction set (see QSP_VECTOR_CLONES). The arrays must not overlap.

namespace QSP::VectorOps
{
/** dest[i] = a[i] * b[i] */
void multiply (float* dest, const float* a, const float* b, int n) noexcept;

/** dest[i] += a[i] * b[i] */
void addProduct (float* dest, const float* a, const float* b, int n) noexcept;

/** Scales both parts of each bin of a spectrum packed as re, im pairs: bin k by gains[k]. */
void scaleBins (float* spectrum, const float* gains, int bins) noexcept;
}
