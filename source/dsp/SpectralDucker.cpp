#include "dsp/SpectralDucker.h"
#include "dsp/SpectralGain.h"
#include "dsp/VectorMath.h"
#include "dsp/VectorOps.h"

#include <cmath>

namespace QSP
{
namespace
{
constexpr double rampSeconds = 0.03;

float percentToFraction (float percent) noexcept { return percent * 0.01f; }
float decibelsToGain (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }
float listenFraction (Listen listen) noexcept { return listen == Listen::removed ? 1.0f : 0.0f; }

void resetSmoothed (juce::SmoothedValue<float>& smoothed, double sampleRate, float value) noexcept
{
    smoothed.reset ((int) std::floor (rampSeconds * sampleRate));
    smoothed.setCurrentAndTargetValue (value);
}

/** Sets a new ramp target; a value that is not finite leaves the target as it was. */
void setTarget (juce::SmoothedValue<float>& smoothed, float value) noexcept
{
    if (std::isfinite (value))
        smoothed.setTargetValue (value);
}

/** Sum of value(i)^2 for i < n, in eight running sums so the additions need not wait for each other.
    visit(i, value(i)) is called for each i on the way, so another pass over the same samples can ride along. */
template <typename Value, typename Visit>
float sumOfSquares (int n, Value value, Visit visit) noexcept
{
    std::array<float, 8> partial {};
    int i = 0;

    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
        {
            const float v = value (i + j);
            partial[(size_t) j] += v * v;
            visit (i + j, v);
        }

    float sum = 0.0f;
    for (; i < n; ++i)
    {
        const float v = value (i);
        sum += v * v;
        visit (i, v);
    }
    for (float p : partial)
        sum += p;
    return sum;
}

template <typename Value>
float sumOfSquares (int n, Value value) noexcept
{
    return sumOfSquares (n, value, [] (int, float) {});
}

/** The next n values of a ramp, one step per sample. */
void nextRampValues (juce::SmoothedValue<float>& smoothed, float* out, int n) noexcept
{
    if (! smoothed.isSmoothing())
    {
        std::fill_n (out, n, smoothed.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
        out[i] = smoothed.getNextValue();
}

/** The listen switch at Output: a sample plays as the mix made it. */
struct PlayOutput
{
    float operator() (int, float output, float, float) const noexcept { return output; }
};

/** The listen switch at Removed, or gliding between (fade (i): 0 the output, 1 what was removed): what
    was removed is the dry sample less the output. At full wet the dry sample is taken as the spectral
    path took it, so a NaN the host passed stays out of it as it stays out of the output. */
template <typename Fade>
struct PlayRemoved
{
    Fade fade;

    float operator() (int i, float output, float dry, float m) const noexcept
    {
        const float l = fade (i);
        const float dryPlayed = m < 1.0f ? dry : VectorMath::finiteOrZero (dry);
        return (1.0f - l) * output + l * (dryPlayed - output);
    }
};

template <typename Fade>
PlayRemoved<Fade> playRemoved (Fade fade) noexcept
{
    return { fade };
}

/** Samples first to end of the run: each input sample swaps places with the dry sample of the delay line
    cell (the input of a latency ago), and the output is y = play (dry (1 - m) + wet m) g with m = mix (i)
    and g = gain (i). At full wet the dry sample is left out of the mix altogether, so that a NaN or
    infinity the host passed cannot come through as 0 times NaN. */
template <typename Mix, typename Gain, typename Play>
void mixSpanWithDryCells (float* __restrict samples, float* __restrict cells, const float* __restrict wet, Mix mix, Gain gain,
                          Play play, int first, int end) noexcept
{
    for (int i = first; i < end; ++i)
    {
        const float dry = cells[i - first];
        cells[i - first] = samples[i];
        const float m = mix (i);
        const float dryPart = dry * (1.0f - m);
        const float output = (m < 1.0f ? dryPart : 0.0f) + wet[i] * m;
        samples[i] = play (i, output, dry, m) * gain (i);
    }
}

}


/** RMS accumulators of one block, in single precision. */
struct SpectralDucker::BlockMeters
{
    float mainSum = 0.0f, sidechainSum = 0.0f, sideSum = 0.0f;
    int mainCount = 0, sidechainCount = 0, sideCount = 0;

    static float rms (float sum, int count) noexcept { return count > 0 ? std::sqrt (sum / (float) count) : 0.0f; }
};

void SpectralDucker::prepare (double sampleRate) noexcept
{
    mainInputRms = 0.0f;
    sidechainRms = 0.0f;
    sidechainConnected = false;

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    currentSampleRate = rate;
    frame = FrameSize::forRate (rate);
    frameOrder = frame.order;

    sidechainAnalyser.prepare (frame.order);
    sidechainFrameCount = 0;
    envelopes.prepare (rate, frame);
    autoSensitivity.prepare (envelopes.coeff (5.0), frame.bins());
    rangeWeights.prepare (frame);
    rangeWeights.build (20.0f, 20000.0f, rate);
    rangeWeights.invalidate();
    clearFrameState();
    effectiveThresholdDb = -50.0f;

    mainEngine.prepare (frame);

    inputAnalyser.prepare (frame.displayOrder());
    outputAnalyser.prepare (frame.displayOrder());

    // The first frames after a prepare glide from the default settings to the ones set next.
    const DuckerSettings defaults;
    resetSmoothed (smoothedSensitivityDb, rate, defaults.sensitivityDb);
    resetSmoothed (smoothedDepthDb, rate, defaults.depthDb);
    resetSmoothed (smoothedAttackMs, rate, defaults.attackMs);
    resetSmoothed (smoothedReleaseMs, rate, defaults.releaseMs);
    resetSmoothed (smoothedLowHz, rate, defaults.activeRangeLowHz);
    resetSmoothed (smoothedHighHz, rate, defaults.activeRangeHighHz);
    resetSmoothed (smoothedOutputGain, rate, decibelsToGain (defaults.outputGainDb));
    resetSmoothed (smoothedMix, rate, percentToFraction (defaults.mixPercent));
    resetSmoothed (smoothedListen, rate, listenFraction (defaults.listen));

    for (auto& line : dryDelay)
        std::fill_n (line.begin(), frame.latency(), 0.0f);
    dryPos = 0;
}

void SpectralDucker::reset() noexcept
{
    sidechainAnalyser.reset();
    sidechainFrameCount = 0;
    envelopes.reset();
    clearFrameState();

    mainEngine.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
}

void SpectralDucker::setSettings (const DuckerSettings& s) noexcept
{
    setTarget (smoothedSensitivityDb, s.sensitivityDb);
    setTarget (smoothedDepthDb, s.depthDb);
    setTarget (smoothedAttackMs, s.attackMs);
    setTarget (smoothedReleaseMs, s.releaseMs);
    setTarget (smoothedLowHz, s.activeRangeLowHz);
    setTarget (smoothedHighHz, s.activeRangeHighHz);
    if (std::isfinite (s.outputGainDb))
        smoothedOutputGain.setTargetValue (decibelsToGain (s.outputGainDb));
    if (std::isfinite (s.mixPercent))
        smoothedMix.setTargetValue (percentToFraction (s.mixPercent));

    smoothedListen.setTargetValue (listenFraction (s.listen));
    autoSensitivityOn = s.autoSensitivity;
    autoReleaseOn = s.autoRelease;
    sidechainMode = s.sidechainMode;
}

void SpectralDucker::clearFrameState() noexcept
{
    gains.fill (1.0f);
    clearPublishedReduction();
}

void SpectralDucker::processSpectralFrame() noexcept
{
    const int hop = frame.hop();
    const float manualThreshold = smoothedSensitivityDb.skip (hop);
    const float depth = smoothedDepthDb.skip (hop);
    const float attack = smoothedAttackMs.skip (hop);
    const float release = smoothedReleaseMs.skip (hop);
    const float low = smoothedLowHz.skip (hop);
    const float high = smoothedHighHz.skip (hop);

    envelopes.setTimes (attack, release);
    rangeWeights.update (low, high, currentSampleRate.load (std::memory_order_relaxed));

    const float* magnitudes = sidechainAnalyser.latestMagnitudes();
    const float autoThreshold = autoSensitivity.update (magnitudes);
    const float threshold = autoSensitivityOn ? autoThreshold : manualThreshold;
    effectiveThresholdDb = threshold;

    envelopes.processFrame (magnitudes, autoReleaseOn);
    computeFrameGains (envelopes.envelopes(), rangeWeights.data(), frame.bins(), rangeWeights.wholeBegin(),
                       rangeWeights.wholeEnd(), threshold, depth, gains.data());

    // Readers look between blocks, so only a block's last frame is published (at the block's end).
    frameToPublish = { threshold, depth };
}

void SpectralDucker::publishReduction (float thresholdDb, float depthDb) noexcept
{
    const bool publishing = hasReductionReader();

    // A reduction left over from before would otherwise greet the next reader.
    if (! publishing && publishedReduction)
        clearPublishedReduction();

    publishedReduction = publishing;
    if (! publishing)
        return;

    VectorOps::prefetchForWriting (reductionDb, (size_t) frame.bins());
    computeFrameReductions (envelopes.envelopes(), rangeWeights.data(), frame.bins(), thresholdDb, depthDb,
                            frameReductionDb.data());

    for (size_t k = 0; k < (size_t) frame.bins(); ++k)
        reductionDb[k].store (frameReductionDb[k], std::memory_order_relaxed);
}

void SpectralDucker::clearPublishedReduction() noexcept
{
    // Every bin: those of a longer frame published before a prepare must not stay on show either.
    for (auto& r : reductionDb)
        r.store (0.0f, std::memory_order_relaxed);
}

void SpectralDucker::process (const Channels& block, int numSamples) noexcept
{
    sidechainConnected = block.sidechainConnected;

    if (block.numMain <= 0 || numSamples <= 0)
        return;

    // Nothing but an open window reads the display spectra: transform them only while one is registered.
    const bool displaysShown = hasDisplayReader();
    inputAnalyser.setTransforming (displaysShown);
    outputAnalyser.setTransforming (displaysShown);

    BlockMeters meters;

    // In runs that end at the next hop boundary: within a run no frame completes before its last
    // sample, so each stage can take the whole run at once and the result is that of a sample loop.
    for (int start = 0; start < numSamples;)
    {
        const int n = std::min (numSamples - start, samplesUntilNextFrame());
        processRun (block, start, n, meters);
        start += n;
    }

    publishMeters (meters);

    if (frameToPublish.has_value())
        publishReduction (frameToPublish->thresholdDb, frameToPublish->depthDb);
    frameToPublish.reset();
}

int SpectralDucker::samplesUntilNextFrame() const noexcept
{
    return std::min ({ sidechainAnalyser.samplesUntilFrame(), inputAnalyser.samplesUntilFrame(),
                       outputAnalyser.samplesUntilFrame(), mainEngine.samplesUntilFrame() });
}

void SpectralDucker::processRun (const Channels& block, int start, int n, BlockMeters& meters) noexcept
{
    foldSidechain (block, start, n, meters);

    if (sidechainAnalyser.push (detectorRun.data(), n))
    {
        sidechainFrameCount.fetch_add (1);
        processSpectralFrame();
    }

    // Mix, output gain and the listen switch are mostly steady: then the run uses their values as they are.
    const bool listenGliding = smoothedListen.isSmoothing();
    const bool steady = ! smoothedOutputGain.isSmoothing() && ! smoothedMix.isSmoothing() && ! listenGliding;
    if (! steady)
    {
        nextRampValues (smoothedOutputGain, gainRun.data(), n);
        nextRampValues (smoothedMix, mixRun.data(), n);
        nextRampValues (smoothedListen, listenRun.data(), n);
    }

    // A NaN or infinity enters the spectral path as 0; the dry path passes on what the host gave.
    std::array<const float*, maxChannels> spectralInputs {};
    std::array<float*, maxChannels> wetOutputs {};
    for (int c = 0; c < block.numMain; ++c)
    {
        const float* samples = block.main[(size_t) c] + start;
        float* spectralInput = spectralInputRuns[(size_t) c].data();
        meters.mainSum += sumOfSquares (n, [samples] (int i) { return samples[i]; },
                                        [spectralInput] (int i, float v) { spectralInput[i] = VectorMath::finiteOrZero (v); });
        spectralInputs[(size_t) c] = spectralInput;
        wetOutputs[(size_t) c] = wetRuns[(size_t) c].data();
    }

    mainEngine.process (spectralInputs.data(), wetOutputs.data(), block.numMain, n, gains.data());

    for (int c = 0; c < block.numMain; ++c)
    {
        float* samples = block.main[(size_t) c] + start;
        if (steady)
        {
            const float mix = smoothedMix.getTargetValue(), gain = smoothedOutputGain.getTargetValue();
            mixWithDryLine (c, samples, [mix] (int) { return mix; }, [gain] (int) { return gain; }, false, n);
        }
        else
        {
            const float* mix = mixRun.data();
            const float* gain = gainRun.data();
            mixWithDryLine (c, samples, [mix] (int i) { return mix[i]; }, [gain] (int i) { return gain[i]; },
                            listenGliding, n);
        }
    }

    meters.mainCount += block.numMain * n;
    dryPos = (dryPos + n) & (frame.latency() - 1);

    // The displays show the mean of the channels.
    const bool stereo = block.numMain > 1;
    inputAnalyser.pushMean (spectralInputRuns[0].data(), stereo ? spectralInputRuns[1].data() : nullptr, n);
    outputAnalyser.pushMean (block.main[0] + start, stereo ? block.main[1] + start : nullptr, n);
}

/** The detector signal of the run into detectorRun, by the sidechain mode (the mid, the louder side
    rectified, or the side), and the sidechain meters. Without a used sidechain the detector is silent. */
void SpectralDucker::foldSidechain (const Channels& block, int start, int n, BlockMeters& meters) noexcept
{
    float* d = detectorRun.data();

    if (block.sidechainLeft == nullptr)
    {
        std::fill_n (d, n, 0.0f);
        return;
    }

    const float* l = block.sidechainLeft + start;
    meters.sidechainSum += sumOfSquares (n, [l] (int i) { return l[i]; });
    meters.sidechainCount += n;

    if (block.sidechainRight == nullptr)
    {
        std::copy_n (l, n, d);
        return;
    }

    const float* r = block.sidechainRight + start;
    meters.sidechainSum += sumOfSquares (n, [r] (int i) { return r[i]; });
    meters.sidechainCount += n;
    meters.sideSum += sumOfSquares (n, [l, r] (int i) { return (l[i] - r[i]) * 0.5f; });
    meters.sideCount += n;

    switch (sidechainMode)
    {
        case SidechainMode::max:
            for (int i = 0; i < n; ++i)
                d[i] = std::max (std::abs (l[i]), std::abs (r[i]));
            break;
        case SidechainMode::side:
            for (int i = 0; i < n; ++i)
                d[i] = (l[i] - r[i]) * 0.5f;
            break;
        case SidechainMode::stereo:
        default:
            for (int i = 0; i < n; ++i)
                d[i] = (l[i] + r[i]) * 0.5f;
            break;
    }
}

/** The run's output: its dry samples (the input of one frame's latency ago, from the delay line, which
    takes the run's input in their place) mixed with the wet run, played as the listen switch says. */
template <typename Mix, typename Gain, typename Play>
void SpectralDucker::mixWithDryLine (int channel, float* samples, Mix mix, Gain gain, Play play, int n) noexcept
{
    float* line = dryDelay[(size_t) channel].data();
    const int untilWrap = std::min (n, frame.latency() - dryPos);
    const float* wet = wetRuns[(size_t) channel].data();
    mixSpanWithDryCells (samples, line + dryPos, wet, mix, gain, play, 0, untilWrap);
    mixSpanWithDryCells (samples, line, wet, mix, gain, play, untilWrap, n);
}

/** As above, played as the listen switch stands: the output as it is, what was removed, or while the
    switch glides, the crossfade of the run (in listenRun). */
template <typename Mix, typename Gain>
void SpectralDucker::mixWithDryLine (int channel, float* samples, Mix mix, Gain gain, bool listenGliding, int n) noexcept
{
    if (listenGliding)
    {
        const float* listen = listenRun.data();
        mixWithDryLine (channel, samples, mix, gain, playRemoved ([listen] (int i) { return listen[i]; }), n);
    }
    else if (smoothedListen.getTargetValue() < 0.5f)
    {
        mixWithDryLine (channel, samples, mix, gain, PlayOutput {}, n);
    }
    else
    {
        mixWithDryLine (channel, samples, mix, gain, playRemoved ([] (int) { return 1.0f; }), n);
    }
}

void SpectralDucker::publishMeters (const BlockMeters& meters) noexcept
{
    mainInputRms = BlockMeters::rms (meters.mainSum, meters.mainCount);
    sidechainRms = BlockMeters::rms (meters.sidechainSum, meters.sidechainCount);
    sidechainSideRms = BlockMeters::rms (meters.sideSum, meters.sideCount);
}

}
