// processBlock with a stereo main and a stereo sidechain at 48 kHz (and at 96 and 192 kHz, where the
// frames are longer), as a realtime factor (seconds of audio per CPU second) and a cost per sample, beside the cost of the FFTs alone that one hop needs (the floor): once as
// JUCE's FFT wrapper runs them and once on bare FFTW with measured plans, aligned buffers and no copies.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

namespace
{
constexpr double sampleRate = 48000.0;

void fill (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
}

void runProcessBlock (benchmark::State& state, int blockSize, bool sidechain, bool editor, double rate)
{
    QSP::PluginProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    processor.setBusesLayout (layout);
    processor.prepareToPlay (rate, blockSize);

    if (editor)
        processor.getEngine().addDisplayReader();

    // A fresh buffer per call would be the host's business; refill a pool of them so the sidechain
    // keeps ducking and the main path keeps working on new material.
    juce::Random random (42);
    std::vector<juce::AudioBuffer<float>> pool;
    for (int i = 0; i < 8; ++i)
    {
        pool.emplace_back (4, blockSize);
        fill (pool.back(), random);
    }
    juce::AudioBuffer<float> work (4, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (auto _ : state)
    {
        work.makeCopyOf (pool[next], true);
        next = (next + 1) % pool.size();
        processor.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nsPerSample"] = benchmark::Counter ((double) blockSize * 1.0e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate
                                                            | benchmark::Counter::kInvert);
}

/** Arguments: block size; whether the sidechain bus is on (with noise on it, every bin ducks); whether
    an editor's spectrum display is registered as a reader of the display analysers. */
void processBlock (benchmark::State& state)
{
    runProcessBlock (state, (int) state.range (0), state.range (1) != 0, state.range (2) != 0, sampleRate);
}

/** 512-sample blocks with the sidechain on at a rate in kHz (the first argument), with or without an
    editor: the frame is 1024 points up to 64 kHz, 2048 at 96 kHz and 4096 at 192 kHz, so the cost per
    sample grows with the logarithm of the frame. */
void processBlockAtRate (benchmark::State& state)
{
    runProcessBlock (state, 512, true, state.range (1) != 0, (double) state.range (0) * 1000.0);
}

/** The transforms of one 256-sample hop: a sidechain magnitude FFT, a forward and an inverse FFT per
    main channel and, with the displays shown, a quarter of the two display analysers' 4096-point
    transforms (one each per 1024). Arguments: displays shown; whether the magnitude transforms include
    JUCE's per-bin magnitude step (performFrequencyOnlyForwardTransform) or are the bare real transform. */
void fftFloorPerHop (benchmark::State& state)
{
    const bool displays = state.range (0) != 0;
    const bool magnitudeStep = state.range (1) != 0;
    juce::dsp::FFT fft1024 (QSP::fftOrder), fft4096 (QSP::displayFftOrder);
    std::array<float, 2 * QSP::fftSize> frame {}, material {};
    std::array<float, 2 * QSP::displayFftSize> displayFrame {};
    juce::Random random (7);
    for (size_t i = 0; i < (size_t) QSP::fftSize; ++i)
        material[i] = random.nextFloat() - 0.5f;
    int hop = 0;

    const auto magnitudeTransform = [magnitudeStep] (const juce::dsp::FFT& fft, float* data)
    {
        if (magnitudeStep)
            fft.performFrequencyOnlyForwardTransform (data, true);
        else
            fft.performRealOnlyForwardTransform (data, true);
    };

    for (auto _ : state)
    {
        frame = material;
        magnitudeTransform (fft1024, frame.data());

        for (int channel = 0; channel < 2; ++channel)
        {
            frame = material;
            fft1024.performRealOnlyForwardTransform (frame.data(), true);
            fft1024.performRealOnlyInverseTransform (frame.data());
        }

        // Two display transforms every fourth hop.
        if (displays && (hop++ & 3) == 0)
            for (int analyser = 0; analyser < 2; ++analyser)
                magnitudeTransform (fft4096, displayFrame.data());

        benchmark::DoNotOptimize (frame.data());
        benchmark::DoNotOptimize (displayFrame.data());
    }

    state.counters["realtime"] = benchmark::Counter ((double) QSP::hopSize / sampleRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

/** FFTW's own aligned arrays and a plan measured on them, freed on the way out. */
struct BareTransform
{
    BareTransform (int size, bool forward)
        : real (fftwf_alloc_real ((size_t) size)), spectrum (fftwf_alloc_complex ((size_t) size / 2 + 1)),
          plan (forward ? fftwf_plan_dft_r2c_1d (size, real, spectrum, FFTW_MEASURE)
                        : fftwf_plan_dft_c2r_1d (size, spectrum, real, FFTW_MEASURE))
    {
        juce::Random random (11);
        for (int i = 0; i < size; ++i)
            real[i] = random.nextFloat() - 0.5f;
    }

    ~BareTransform()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (real);
        fftwf_free (spectrum);
    }

    float* real;
    fftwf_complex* spectrum;
    fftwf_plan plan;
    JUCE_DECLARE_NON_COPYABLE (BareTransform)
};

/** The transforms of one hop as in fftFloorPerHop, on bare FFTW: the sidechain's 1024-point forward, a
    forward and an inverse per main channel (each channel on its own arrays, as the engine keeps them)
    and, with the displays shown, a quarter of the two 4096-point forwards. Arguments: displays shown;
    whether the plans are the engine's own (QSP::FftPlan, estimated so that every run gives the same
    bits) rather than measured here. */
void bareFftwFloorPerHop (benchmark::State& state)
{
    const bool displays = state.range (0) != 0;
    const bool enginePlans = state.range (1) != 0;
    BareTransform sidechain (QSP::fftSize, true);
    std::vector<std::unique_ptr<BareTransform>> forward, inverse, display;
    for (int i = 0; i < 2; ++i)
    {
        forward.push_back (std::make_unique<BareTransform> (QSP::fftSize, true));
        inverse.push_back (std::make_unique<BareTransform> (QSP::fftSize, false));
        display.push_back (std::make_unique<BareTransform> (QSP::displayFftSize, true));
    }

    using QSP::FftPlan;
    const FftPlan engineForward (QSP::fftOrder, FftPlan::Direction::realToComplex);
    const FftPlan engineInverse (QSP::fftOrder, FftPlan::Direction::complexToReal);
    const FftPlan engineDisplay (QSP::displayFftOrder, FftPlan::Direction::realToComplex);

    const auto runForward = [enginePlans, &engineForward, &engineDisplay] (BareTransform& t, bool isDisplay)
    {
        if (enginePlans)
            (isDisplay ? engineDisplay : engineForward).execute (t.real, reinterpret_cast<float*> (t.spectrum));
        else
            fftwf_execute (t.plan);
    };
    int hop = 0;

    for (auto _ : state)
    {
        runForward (sidechain, false);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            runForward (*forward[channel], false);
            // The inverse runs on the forward's spectrum, as the engine's does (c2r overwrites its input).
            if (enginePlans)
                engineInverse.execute (reinterpret_cast<float*> (forward[channel]->spectrum), inverse[channel]->real);
            else
                fftwf_execute_dft_c2r (inverse[channel]->plan, forward[channel]->spectrum, inverse[channel]->real);
        }

        if (displays && (hop++ & 3) == 0)
            for (auto& analyser : display)
                runForward (*analyser, true);

        benchmark::DoNotOptimize (inverse[0]->real);
    }

    state.counters["realtime"] = benchmark::Counter ((double) QSP::hopSize / sampleRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
}

BENCHMARK (processBlock)
    ->ArgNames ({ "block", "sidechain", "editor" })
    ->ArgsProduct ({ { 64, 512, 2048 }, { 1, 0 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockAtRate)
    ->ArgNames ({ "kHz", "editor" })
    ->ArgsProduct ({ { 48, 96, 192 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (fftFloorPerHop)
    ->ArgNames ({ "displays", "magnitudeStep" })
    ->ArgsProduct ({ { 1, 0 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (bareFftwFloorPerHop)
    ->ArgNames ({ "displays", "enginePlans" })
    ->ArgsProduct ({ { 1, 0 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
