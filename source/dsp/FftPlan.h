#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

struct fftwf_plan_s;

namespace QSP
{
/** One transform of 2^order points, real or complex, executed straight on the caller's arrays.

    With FFTW the plans are made once per size and direction for all instances in the process, under
    one lock (FFTW's planner is not thread-safe). They come from wisdom stored with the source, planned
    patiently once on a development machine (FftWisdom.h, written by the fft-wisdom tool); where that
    does not apply (another processor, another FFTW) they are estimated. Never measured on the spot, so
    every run gives the same bits. A plan lives while any instance uses it. Construct off the audio
    thread; execute is real-time safe and may run on several threads at once.

    Arrays passed to execute must be 64-byte aligned (as alignas (alignment) gives) and must not
    overlap. Without FFTW (builds with QSP_USE_FFTW off), JUCE's FFT does the same with a copy. */
class FftPlan
{
public:
    enum class Direction
    {
        realToComplex,   ///< 2^order reals in, 2^(order-1) + 1 bins out as re, im pairs.
        complexToReal,   ///< The reverse, unnormalised (2^order times the signal); overwrites its input.
        complexForward,  ///< 2^order complex points in, as many bins out, all as re, im pairs.
        complexInverse   ///< The reverse, unnormalised (2^order times the signal).
    };

    static constexpr size_t alignment = 64;

    FftPlan (int order, Direction direction);
    ~FftPlan();

    void execute (float* input, float* output) const noexcept;

    /** Whether this plan came from the stored wisdom rather than an estimate. */
    bool isFromStoredWisdom() const noexcept { return fromStoredWisdom; }

    /** Whether FFTW took the stored wisdom in this process. */
    static bool storedWisdomTaken();

    /** Plans the engine's transforms patiently (seconds of measuring) with no wisdom but what this
        finds, and returns the wisdom as FFTW writes it: the text FftWisdom.h stores. For the tool. */
    static std::string planTransformsPatiently();

    /** Whether two instances share one plan, as every instance of one size and direction does. */
    bool sharesPlanWith (const FftPlan& other) const noexcept { return plan != nullptr && plan == other.plan; }

private:
    int order;
    Direction direction;
    fftwf_plan_s* plan = nullptr;
    bool fromStoredWisdom = false;

    // Without FFTW: JUCE's in-place transform on a work array of twice the size.
    std::unique_ptr<juce::dsp::FFT> fallback;
    mutable std::vector<float> fallbackWork;

    JUCE_DECLARE_NON_COPYABLE (FftPlan)
};

/** Plans of one direction for four consecutive orders, from `firstOrder` on: every frame size a sample
    rate can pick, all made at construction so a new rate needs no planning. */
class FftPlans
{
public:
    static constexpr int count = 4;

    FftPlans (FftPlan::Direction direction, int firstOrder);

    const FftPlan& forOrder (int order) const noexcept;

private:
    int first;
    std::array<std::unique_ptr<FftPlan>, count> plans;
};
}
