#include "engine/FftPlan.h"

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>

 #include <array>
 #include <mutex>
#endif

namespace QSP
{
#if JUCE_DSP_USE_STATIC_FFTW
namespace
{
    constexpr int maxOrder = 16;

    /** The process's plans by order and direction, with the number of instances using each. Everything
        here, and every call into FFTW's planner, happens under the lock. */
    struct PlanRegistry
    {
        struct Entry
        {
            fftwf_plan plan = nullptr;
            int users = 0;
        };

        std::mutex lock;
        std::array<std::array<Entry, 2>, maxOrder + 1> entries {};

        static PlanRegistry& instance()
        {
            static PlanRegistry registry;
            return registry;
        }

        Entry& entry (int order, FftPlan::Direction direction)
        {
            return entries[(size_t) order][direction == FftPlan::Direction::realToComplex ? 0 : 1];
        }
    };

    /** Plans on FFTW's own aligned arrays: the plan then runs on any arrays aligned alike. Estimated, not
        measured: a measured plan depends on the timings of the moment, so two runs of the same input
        would differ in the last bit (renders must repeat exactly). Estimating takes well under a
        millisecond, which keeps every instance's construction far inside the planning time limit. */
    fftwf_plan makePlan (int order, FftPlan::Direction direction)
    {
        const int n = 1 << order;
        float* real = fftwf_alloc_real ((size_t) n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) n / 2 + 1);

        const fftwf_plan plan = direction == FftPlan::Direction::realToComplex
                                    ? fftwf_plan_dft_r2c_1d (n, real, spectrum, FFTW_ESTIMATE)
                                    : fftwf_plan_dft_c2r_1d (n, spectrum, real, FFTW_ESTIMATE);

        fftwf_free (real);
        fftwf_free (spectrum);
        jassert (plan != nullptr);
        return plan;
    }
}
#endif

FftPlan::FftPlan (int orderToUse, Direction directionToUse) : order (orderToUse), direction (directionToUse)
{
#if JUCE_DSP_USE_STATIC_FFTW
    jassert (order > 0 && order <= maxOrder);
    auto& registry = PlanRegistry::instance();
    const std::lock_guard<std::mutex> held (registry.lock);
    auto& entry = registry.entry (order, direction);

    if (entry.plan == nullptr)
        entry.plan = makePlan (order, direction);

    ++entry.users;
    plan = entry.plan;
#else
    fallback = std::make_unique<juce::dsp::FFT> (order);
    fallbackWork.resize ((size_t) 2 << order);
#endif
}

FftPlan::~FftPlan()
{
#if JUCE_DSP_USE_STATIC_FFTW
    auto& registry = PlanRegistry::instance();
    const std::lock_guard<std::mutex> held (registry.lock);
    auto& entry = registry.entry (order, direction);

    // Estimating a plan again later is quick, so the last user lets it go.
    if (--entry.users == 0 && entry.plan != nullptr)
    {
        fftwf_destroy_plan (entry.plan);
        entry.plan = nullptr;
    }
#endif
}

void FftPlan::execute (float* input, float* output) const noexcept
{
    jassert (reinterpret_cast<uintptr_t> (input) % alignment == 0 && reinterpret_cast<uintptr_t> (output) % alignment == 0);

#if JUCE_DSP_USE_STATIC_FFTW
    if (direction == Direction::realToComplex)
        fftwf_execute_dft_r2c (plan, input, reinterpret_cast<fftwf_complex*> (output));
    else
        fftwf_execute_dft_c2r (plan, reinterpret_cast<fftwf_complex*> (input), output);
#else
    const auto n = (size_t) 1 << order;
    float* work = fallbackWork.data();

    if (direction == Direction::realToComplex)
    {
        std::copy_n (input, n, work);
        fallback->performRealOnlyForwardTransform (work, true);
        std::copy_n (work, n + 2, output);
    }
    else
    {
        std::copy_n (input, n + 2, work);
        fallback->performRealOnlyInverseTransform (work);
        juce::FloatVectorOperations::multiply (output, work, (float) n, (int) n);
    }
#endif
}
}
