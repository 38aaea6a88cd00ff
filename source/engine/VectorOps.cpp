/*
 * Plain element-wise loops. The __restrict qualifiers promise the compiler that the arrays never
 * overlap, which lets each loop vectorise.
 */
#include "engine/VectorOps.h"
#include "engine/VectorMath.h"

namespace QSP::VectorOps
{
QSP_VECTOR_CLONES void multiply (float* __restrict dest, const float* __restrict a, const float* __restrict b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] = a[i] * b[i];
}

QSP_VECTOR_CLONES void addProduct (float* __restrict dest, const float* __restrict a, const float* __restrict b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] += a[i] * b[i];
}

// Bin k is packed as re, im at 2k and 2k + 1, so one gain scales both floats. The spectrum
// therefore needs 2 * bins floats.
QSP_VECTOR_CLONES void scaleBins (float* __restrict spectrum, const float* __restrict gains, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        spectrum[2 * k] *= gains[k];
        spectrum[2 * k + 1] *= gains[k];
    }
}
}
