#include "dsp/FftPlan.h"
#include "dsp/SpectralSizes.h"

#if JUCE_DSP_USE_STATIC_FFTW
 #include "dsp/FftWisdom.h"

 #include <fftw3.h>

 #include <array>
 #include <cstdlib>
 #include <mutex>
 #include <utility>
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
            bool fromStoredWisdom = false;
        };

        std::mutex lock;
        std::array<std::array<Entry, 4>, maxOrder + 1> entries {};

        /** Whether FFTW took the stored wisdom: not when this processor lacks the instructions its
            plans use, or when the FFTW linked in is another version than the one it was made with. */
        bool storedWisdomTaken = fftwf_import_wisdom_from_string (storedFftWisdom) != 0;

        static PlanRegistry& instance()
        {
            static PlanRegistry registry;
            return registry;
        }

        Entry& entry (int order, FftPlan::Direction direction)
        {
            return entries[(size_t) order][(size_t) direction];
        }
    };

    /** The planning rigour of the stored wisdom: plans are taken from it only when it was made at least
        this patiently, so wisdom that other code in the process measured at the moment never counts. */
    constexpr unsigned storedRigour = FFTW_PATIENT;

    /** Plans on FFTW's own aligned arrays: the plan then runs on any arrays aligned alike. */
    fftwf_plan makePlan (int order, FftPlan::Direction direction, unsigned flags)
    {
        const int n = 1 << order;
        float* real = fftwf_alloc_real ((size_t) n);
        fftwf_complex* points = fftwf_alloc_complex ((size_t) n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t) n);

        fftwf_plan plan = nullptr;
        switch (direction)
        {
            case FftPlan::Direction::realToComplex:  plan = fftwf_plan_dft_r2c_1d (n, real, spectrum, flags); break;
            case FftPlan::Direction::complexToReal:  plan = fftwf_plan_dft_c2r_1d (n, spectrum, real, flags); break;
            case FftPlan::Direction::complexForward: plan = fftwf_plan_dft_1d (n, points, spectrum, FFTW_FORWARD, flags); break;
            case FftPlan::Direction::complexInverse: plan = fftwf_plan_dft_1d (n, spectrum, points, FFTW_BACKWARD, flags); break;
        }

        fftwf_free (real);
        fftwf_free (points);
        fftwf_free (spectrum);
        return plan;
    }

    /** The plan from the stored wisdom when it holds one for this processor, else an estimated one.
        Never measured here: a measured plan depends on the timings of the moment, so two runs of the
        same input would differ in the last bit (renders must repeat exactly), and measuring would hold
        up every instance being created. Both ways take well under a millisecond. */
    fftwf_plan makeRepeatablePlan (int order, FftPlan::Direction direction, bool& fromStoredWisdom)
    {
        const fftwf_plan stored = makePlan (order, direction, storedRigour | FFTW_WISDOM_ONLY);
        fromStoredWisdom = stored != nullptr;

        if (stored != nullptr)
            return stored;

        const fftwf_plan estimated = makePlan (order, direction, FFTW_ESTIMATE);
        jassert (estimated != nullptr);
        return estimated;
    }

    /** The transforms the engine runs: the sidechain's, the main channels' pair forward and inverse, and
        the display analysers'; and the real inverse of the STFT's size, which the benchmarks' floor runs. */
    constexpr std::array<std::pair<int, FftPlan::Direction>, 5> engineTransforms { {
        { fftOrder, FftPlan::Direction::realToComplex },
        { fftOrder, FftPlan::Direction::complexToReal },
        { fftOrder, FftPlan::Direction::complexForward },
        { fftOrder, FftPlan::Direction::complexInverse },
        { displayFftOrder, FftPlan::Direction::realToComplex },
    } };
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
        entry.plan = makeRepeatablePlan (order, direction, entry.fromStoredWisdom);

    ++entry.users;
    plan = entry.plan;
    fromStoredWisdom = entry.fromStoredWisdom;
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

    // Making a plan again later is quick, so the last user lets it go.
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
    switch (direction)
    {
        case Direction::realToComplex:
            fftwf_execute_dft_r2c (plan, input, reinterpret_cast<fftwf_complex*> (output));
            break;
        case Direction::complexToReal:
            fftwf_execute_dft_c2r (plan, reinterpret_cast<fftwf_complex*> (input), output);
            break;
        case Direction::complexForward:
        case Direction::complexInverse:
            fftwf_execute_dft (plan, reinterpret_cast<fftwf_complex*> (input), reinterpret_cast<fftwf_complex*> (output));
            break;
    }
#else
    const auto n = (size_t) 1 << order;
    float* work = fallbackWork.data();
    using Complex = juce::dsp::Complex<float>;

    switch (direction)
    {
        case Direction::realToComplex:
            std::copy_n (input, n, work);
            fallback->performRealOnlyForwardTransform (work, true);
            std::copy_n (work, n + 2, output);
            break;
        case Direction::complexToReal:
            std::copy_n (input, n + 2, work);
            fallback->performRealOnlyInverseTransform (work);
            juce::FloatVectorOperations::multiply (output, work, (float) n, (int) n);
            break;
        case Direction::complexForward:
            fallback->perform (reinterpret_cast<const Complex*> (input), reinterpret_cast<Complex*> (output), false);
            break;
        case Direction::complexInverse:
            fallback->perform (reinterpret_cast<const Complex*> (input), reinterpret_cast<Complex*> (output), true);
            juce::FloatVectorOperations::multiply (output, (float) n, (int) (2 * n)); // JUCE's inverse is normalised
            break;
    }
#endif
}

bool FftPlan::storedWisdomTaken()
{
#if JUCE_DSP_USE_STATIC_FFTW
    auto& registry = PlanRegistry::instance();
    const std::lock_guard<std::mutex> held (registry.lock);
    return registry.storedWisdomTaken;
#else
    return false;
#endif
}

std::string FftPlan::planTransformsPatiently()
{
#if JUCE_DSP_USE_STATIC_FFTW
    auto& registry = PlanRegistry::instance();
    const std::lock_guard<std::mutex> held (registry.lock);
    fftwf_forget_wisdom();

    for (const auto& [order, direction] : engineTransforms)
        if (const fftwf_plan plan = makePlan (order, direction, storedRigour))
            fftwf_destroy_plan (plan);

    char* text = fftwf_export_wisdom_to_string();
    std::string wisdom (text);
    std::free (text);
    return wisdom;
#else
    return {};
#endif
}

FftPlans::FftPlans (FftPlan::Direction direction, int firstOrder) : first (firstOrder)
{
    for (int i = 0; i < count; ++i)
        plans[(size_t) i] = std::make_unique<FftPlan> (first + i, direction);
}

const FftPlan& FftPlans::forOrder (int order) const noexcept
{
    jassert (order >= first && order < first + count);
    return *plans[(size_t) juce::jlimit (0, count - 1, order - first)];
}
}
