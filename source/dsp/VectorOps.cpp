/*
 * Loops over n floats that the compiler can turn into vector code: `__restrict` promises the
 * arrays never overlap, and QSP_VECTOR_CLONES builds each loop for AVX2 as well as the base set.
 * An n of zero or less runs no iteration.
 */
#include "dsp/VectorOps.h"
#include "dsp/VectorMath.h"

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

QSP_VECTOR_CLONES void multiplyInPlace (float* __restrict dest, const float* __restrict factors, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dest[i] *= factors[i];
}

QSP_VECTOR_CLONES void duplicateEach (const float* __restrict x, float* __restrict pairs, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        // pairs must hold 2n floats; x = {a, b} gives {a, a, b, b}.
        pairs[2 * k] = x[k];
        pairs[2 * k + 1] = x[k];
    }
}
}
