// The engine's own FFT plans against a direct DFT in double precision, and their sharing.
#include "dsp/SpectralSizes.h"
#include "dsp/FftPlan.h"
#include "dsp/FftWisdom.h"
#include "TestSignals.h"

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using QSP::FftPlan;

template <size_t N>
struct alignas (FftPlan::alignment) Aligned
{
    std::array<float, N> data {};
};

/** Bin k of the DFT of x, summed in double precision. */
std::complex<double> dftBin (const std::vector<float>& x, size_t k)
{
    std::complex<double> sum;
    const double step = -2.0 * 3.14159265358979323846 / (double) x.size();
    for (size_t n = 0; n < x.size(); ++n)
        sum += (double) x[n] * std::polar (1.0, step * (double) ((n * k) % x.size()));
    return sum;
}

template <int Order>
void checkForwardAndInverse()
{
    constexpr size_t n = size_t { 1 } << Order;
    const auto signal = qsp::test::noise (n, 17 + Order, 0.5f);
    auto time = std::make_unique<Aligned<n>>();
    auto spectrum = std::make_unique<Aligned<n + 2>>();
    std::copy (signal.begin(), signal.end(), time->data.begin());

    FftPlan forward (Order, FftPlan::Direction::realToComplex);
    FftPlan inverse (Order, FftPlan::Direction::complexToReal);
    forward.execute (time->data.data(), spectrum->data.data());
    EXPECT_EQ (std::vector<float> (time->data.begin(), time->data.end()), signal) << "the forward keeps its input";

    // Noise of RMS 0.29 sums to bins of about 0.29 sqrt(n); float rounding stays far below 1e-4 of that.
    const double tolerance = 1.0e-4 * std::sqrt ((double) n);
    for (size_t k : { size_t { 0 }, size_t { 1 }, size_t { 7 }, n / 4 + 3, n / 2 - 1, n / 2 })
    {
        const auto expected = dftBin (signal, k);
        EXPECT_NEAR (spectrum->data[2 * k], expected.real(), tolerance) << "order " << Order << ", bin " << k;
        EXPECT_NEAR (spectrum->data[2 * k + 1], expected.imag(), tolerance) << "order " << Order << ", bin " << k;
    }

    // The inverse is unnormalised: the signal comes back n times as large.
    inverse.execute (spectrum->data.data(), time->data.data());
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR (time->data[i] / (float) n, signal[i], 1.0e-6f) << "order " << Order << ", sample " << i;
}

/** The complex transforms on interleaved re, im pairs: real parts from one noise, imaginary from another. */
template <int Order>
void checkComplexForwardAndInverse()
{
    constexpr size_t n = size_t { 1 } << Order;
    const auto re = qsp::test::noise (n, 23 + Order, 0.5f), im = qsp::test::noise (n, 29 + Order, 0.5f);
    auto points = std::make_unique<Aligned<2 * n>>();
    auto spectrum = std::make_unique<Aligned<2 * n>>();
    for (size_t i = 0; i < n; ++i)
    {
        points->data[2 * i] = re[i];
        points->data[2 * i + 1] = im[i];
    }

    FftPlan forward (Order, FftPlan::Direction::complexForward);
    FftPlan inverse (Order, FftPlan::Direction::complexInverse);
    forward.execute (points->data.data(), spectrum->data.data());

    // The DFT is linear: that of re + i im is DFT(re) + i DFT(im).
    const double tolerance = 1.0e-4 * std::sqrt ((double) n);
    for (size_t k : { size_t { 0 }, size_t { 1 }, n / 2 - 1, n / 2, n / 2 + 5, n - 1 })
    {
        const auto expected = dftBin (re, k) + std::complex<double> (0.0, 1.0) * dftBin (im, k);
        EXPECT_NEAR (spectrum->data[2 * k], expected.real(), tolerance) << "order " << Order << ", bin " << k;
        EXPECT_NEAR (spectrum->data[2 * k + 1], expected.imag(), tolerance) << "order " << Order << ", bin " << k;
    }

    inverse.execute (spectrum->data.data(), points->data.data());
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (points->data[2 * i] / (float) n, re[i], 1.0e-6f) << "order " << Order << ", sample " << i;
        ASSERT_NEAR (points->data[2 * i + 1] / (float) n, im[i], 1.0e-6f) << "order " << Order << ", sample " << i;
    }
}

TEST (FftPlan, TransformsAsTheDftDoesAndTheInverseUndoesIt)
{
    checkForwardAndInverse<4>();
    checkForwardAndInverse<QSP::fftOrder>();
    checkForwardAndInverse<QSP::displayFftOrder>();
    checkComplexForwardAndInverse<4>();
    checkComplexForwardAndInverse<QSP::fftOrder>();
}

TEST (FftPlan, InstancesOfOneSizeAndDirectionShareAPlanThatOutlivesAnyOne)
{
    auto first = std::make_unique<FftPlan> (QSP::fftOrder, FftPlan::Direction::realToComplex);
    FftPlan second (QSP::fftOrder, FftPlan::Direction::realToComplex);
    FftPlan otherDirection (QSP::fftOrder, FftPlan::Direction::complexToReal);
    FftPlan otherSize (QSP::displayFftOrder, FftPlan::Direction::realToComplex);

#if JUCE_DSP_USE_STATIC_FFTW
    EXPECT_TRUE (first->sharesPlanWith (second));
#endif
    EXPECT_FALSE (second.sharesPlanWith (otherDirection));
    EXPECT_FALSE (second.sharesPlanWith (otherSize));

    // The plan stays for the instance still using it: an impulse still gives a flat spectrum.
    first.reset();
    Aligned<QSP::fftSize> impulse;
    Aligned<QSP::fftSize + 2> spectrum;
    impulse.data[0] = 1.0f;
    second.execute (impulse.data.data(), spectrum.data.data());
    for (size_t k = 0; k <= (size_t) QSP::fftSize / 2; ++k)
    {
        ASSERT_NEAR (spectrum.data[2 * k], 1.0f, 1.0e-6f) << "bin " << k;
        ASSERT_NEAR (spectrum.data[2 * k + 1], 0.0f, 1.0e-6f) << "bin " << k;
    }
}

#if JUCE_DSP_USE_STATIC_FFTW
// The engine's plans come from the wisdom stored with the source wherever it applies: the FFTW it was
// made with, on a processor with AVX (its plans' instructions). A stored wisdom that misses one of the
// engine's transforms, or that the planner's flags do not match, would quietly fall back to estimates.
TEST (FftPlan, TheEngineTransformsComeFromTheStoredWisdom)
{
    const juce::String stored (QSP::storedFftWisdom);
    // fftwf_version reads like "fftw-3.3.10-sse2-avx"; the wisdom starts "(fftw-3.3.10 fftwf_wisdom".
    const juce::String linkedVersion = "fftw-" + juce::String (fftwf_version).fromFirstOccurrenceOf ("fftw-", false, false)
                                                     .upToFirstOccurrenceOf ("-", false, false);
    if (! stored.startsWith ("(" + linkedVersion + " ") || ! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "the stored wisdom is for another FFTW or processor than " << fftwf_version << " here";

    ASSERT_TRUE (FftPlan::storedWisdomTaken());
    for (const auto& [order, direction] : { std::pair { QSP::fftOrder, FftPlan::Direction::realToComplex },
                                            { QSP::fftOrder, FftPlan::Direction::complexToReal },
                                            { QSP::fftOrder, FftPlan::Direction::complexForward },
                                            { QSP::fftOrder, FftPlan::Direction::complexInverse },
                                            { QSP::displayFftOrder, FftPlan::Direction::realToComplex } })
        EXPECT_TRUE (FftPlan (order, direction).isFromStoredWisdom()) << "order " << order;
}
#endif
}
