// The 1024-point real transforms of the STFT engine through JUCE's own FFT (this target is built
// without FFTW) and through FFTW, planned as the product's FFTW back-end runs them (out of place,
// between aligned scratch buffers), so the two can be compared in one run.
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

namespace
{
constexpr int order = 10;
constexpr int size = 1 << order;

void juceFallbackForwardInverse (benchmark::State& state)
{
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size, 0.25f);
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (frame.data(), true);
        fft.performRealOnlyInverseTransform (frame.data());
        benchmark::DoNotOptimize (frame.data());
    }
}

void fftwForwardInverse (benchmark::State& state)
{
    std::vector<float> frame (2 * size, 0.25f);
    auto* real = fftwf_alloc_real (size);
    auto* spectrum = fftwf_alloc_complex (size / 2 + 1);
    auto* r2c = fftwf_plan_dft_r2c_1d (size, real, spectrum, FFTW_ESTIMATE);
    auto* c2r = fftwf_plan_dft_c2r_1d (size, spectrum, real, FFTW_ESTIMATE);

    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.begin() + size, real);
        fftwf_execute_dft_r2c (r2c, real, spectrum);
        std::memcpy (frame.data(), spectrum, (size / 2 + 1) * sizeof (fftwf_complex));
        std::memcpy (spectrum, frame.data(), (size / 2 + 1) * sizeof (fftwf_complex));
        fftwf_execute_dft_c2r (c2r, spectrum, real);
        juce::FloatVectorOperations::multiply (frame.data(), real, 1.0f / (float) size, size);
        benchmark::DoNotOptimize (frame.data());
    }

    fftwf_destroy_plan (r2c);
    fftwf_destroy_plan (c2r);
    fftwf_free (real);
    fftwf_free (spectrum);
}
}

BENCHMARK (juceFallbackForwardInverse)->Unit (benchmark::kMicrosecond);
BENCHMARK (fftwForwardInverse)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
