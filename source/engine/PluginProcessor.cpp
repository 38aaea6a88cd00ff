/*
 * Audio processor with a stereo main bus and an optional stereo sidechain. For each sample, the
 * sidechain is folded into one detector sample and fed to the sidechain analyser. Whenever the
 * analyser completes a frame, processSpectralFrame turns its magnitudes into per-bin envelopes,
 * reductions and gains. Each main channel then runs through its MainProcessor with those gains and
 * is mixed with a dry copy delayed in a ring, then scaled by the output gain. prepareToPlay sizes
 * all rate-dependent state and must run before processBlock. Block RMS meters are published at the
 * end of each block.
 */
#include "engine/PluginProcessor.h"
#include "engine/CrashLog.h"
#include "state/ParameterState.h"
#include "editor/PluginEditor.h"
#include "engine/SpectralGain.h"
#include "state/StateBlock.h"

namespace
{
// At 48 kHz this gives floor(0.03 x 48000) = 1440 samples of ramp for each smoothed parameter.
constexpr double rampSeconds = 0.03;

/** Sets a new smoothing target, converting the raw parameter value first; a missing parameter is skipped. */
template <typename Convert>
void setTargetFrom (const std::atomic<float>* raw, juce::SmoothedValue<float>& smoothed, Convert convert) noexcept
{
    if (raw != nullptr)
        smoothed.setTargetValue (convert (raw->load (std::memory_order_relaxed)));
}

float identity (float v) noexcept { return v; }
float percentToFraction (float percent) noexcept { return percent * 0.01f; }
// Levels of -100 dB and below mute completely; for example, -6 dB gives about 0.501.
float decibelsToGain (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

void resetSmoothed (juce::SmoothedValue<float>& smoothed, double sampleRate, float value) noexcept
{
    smoothed.reset ((int) std::floor (rampSeconds * sampleRate));
    smoothed.setCurrentAndTargetValue (value);
}

/** Folds the sidechain channels into the detector signal: 0 Stereo (mid), 1 Max (rectified), 2 Side. */
float detectorValue (const float* left, const float* right, int i, int mode) noexcept
{
    // With a single sidechain channel, that channel is used as it is, whatever the mode.
    if (right == nullptr)
        return left[i];

    const float l = left[i], r = right[i];

    // For l = 0.5 and r = -0.3, mode 1 gives 0.5, mode 2 gives 0.4 and mode 0 gives 0.1.
    switch (mode)
    {
        case 1: return std::max (std::abs (l), std::abs (r));
        case 2: return (l - r) * 0.5f;
        default: return (l + r) * 0.5f;
    }
}
}

/** RMS accumulators of one block, in single precision. */
struct VelmoraQuellspanProcessor::BlockMeters
{
    // sidechainSum takes every sidechain sample of both channels, while sideSum is fed only when a
    // right channel exists.
    float mainSum = 0.0f, sidechainSum = 0.0f, sideSum = 0.0f;
    int mainCount = 0, sidechainCount = 0, sideCount = 0;

    // A count of zero, such as a block without sidechain, reads as 0 rather than dividing by zero.
    static float rms (float sum, int count) noexcept { return count > 0 ? std::sqrt (sum / (float) count) : 0.0f; }
};

VelmoraQuellspanProcessor::VelmoraQuellspanProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, QSP::ParameterState::treeType, QSP::Params::createLayout()),
      presetManager (parameters)
{
    // This runs before the rest of the constructor body, so a crash from here on is already
    // reported.
    QSP::CrashLog::install();

    using namespace QSP::Params;
    // getRawParameterValue gives null for an unknown ID, which is why every use of these pointers
    // checks for null.
    sensitivityParam = parameters.getRawParameterValue (ID::sensitivity);
    depthParam = parameters.getRawParameterValue (ID::depth);
    attackParam = parameters.getRawParameterValue (ID::attackMs);
    releaseParam = parameters.getRawParameterValue (ID::releaseMs);
    autoSensitivityParam = parameters.getRawParameterValue (ID::autoSensitivity);
    autoReleaseParam = parameters.getRawParameterValue (ID::autoRelease);
    lowParam = parameters.getRawParameterValue (ID::activeRangeLow);
    highParam = parameters.getRawParameterValue (ID::activeRangeHigh);
    mixParam = parameters.getRawParameterValue (ID::mix);
    modeParam = parameters.getRawParameterValue (ID::stereoSidechainMode);
    outputGainParam = parameters.getRawParameterValue (ID::outputGainDb);

    // dryPos wraps with reportedLatency - 1 as a mask, so this value must be a power of two, and
    // the dry path is delayed by it.
    setLatencySamples (QSP::reportedLatency);
}

VelmoraQuellspanProcessor::~VelmoraQuellspanProcessor() = default;

juce::AudioProcessorEditor* VelmoraQuellspanProcessor::createEditor()
{
    return new VelmoraQuellspanEditor (*this);
}

bool VelmoraQuellspanProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainInputChannelSet() != stereo || layouts.getMainOutputChannelSet() != stereo)
        return false;

    // A second input bus is the sidechain; if present it must be disabled or stereo.
    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        return sidechain.isDisabled() || sidechain == stereo;
    }

    return true;
}

void VelmoraQuellspanProcessor::prepareToPlay (double sampleRate, int)
{
    mainInputRms = 0.0f;
    sidechainRms = 0.0f;
    sidechainConnected = false;

    // A host passing a non-positive rate gets 48 kHz, which keeps the frame rate and the
    // coefficients finite.
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    currentSampleRate = rate;

    sidechainAnalyser.prepare();
    sidechainFrameCount = 0;
    envelopes.prepare (rate);
    // Auto sensitivity smooths with a 5-second time constant at the frame rate.
    autoSensitivity.prepare (envelopes.coeff (5.0));
    clearFrameState();
    rangeWeights.build (20.0f, 20000.0f, rate);
    rangeWeights.invalidate();
    // This starts at -50 dB, the same value the sensitivity smoothing starts from.
    effectiveThresholdDb = -50.0f;

    for (auto& channel : channels)
        channel.prepare();

    inputAnalyser.prepare();
    outputAnalyser.prepare();

    // The first frames after a prepare glide from these values to the parameters' own.
    resetSmoothed (smoothedSensitivityDb, rate, -50.0f);
    resetSmoothed (smoothedDepthDb, rate, 24.0f);
    resetSmoothed (smoothedAttackMs, rate, 5.0f);
    resetSmoothed (smoothedReleaseMs, rate, 100.0f);
    resetSmoothed (smoothedLowHz, rate, 20.0f);
    resetSmoothed (smoothedHighHz, rate, 20000.0f);
    resetSmoothed (smoothedOutputGain, sampleRate, 1.0f);
    resetSmoothed (smoothedMix, sampleRate, 1.0f);

    // Clearing the dry lines makes the first reportedLatency dry samples silent, like the wet
    // path's start.
    for (auto& line : dryDelay)
        line.fill (0.0f);
    dryPos = 0;

    // Targets are set after the resets, so the first frames ramp from the start values to the
    // current parameters.
    updateParametersFromApvts();
}

void VelmoraQuellspanProcessor::releaseResources()
{
    sidechainAnalyser.reset();
    sidechainFrameCount = 0;
    envelopes.reset();
    clearFrameState();

    for (auto& channel : channels)
        channel.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
}

void VelmoraQuellspanProcessor::clearFrameState() noexcept
{
    // Unity gains pass the spectrum through unchanged until the first frame computes real ones.
    gains.fill (1.0f);

    for (auto& r : reductionDb)
        r.store (0.0f, std::memory_order_relaxed);
}

void VelmoraQuellspanProcessor::updateParametersFromApvts() noexcept
{
    setTargetFrom (sensitivityParam, smoothedSensitivityDb, identity);
    setTargetFrom (depthParam, smoothedDepthDb, identity);
    setTargetFrom (attackParam, smoothedAttackMs, identity);
    setTargetFrom (releaseParam, smoothedReleaseMs, identity);
    setTargetFrom (lowParam, smoothedLowHz, identity);
    setTargetFrom (highParam, smoothedHighHz, identity);
    setTargetFrom (outputGainParam, smoothedOutputGain, decibelsToGain);
    setTargetFrom (mixParam, smoothedMix, percentToFraction);

    if (autoSensitivityParam != nullptr)
        autoSensitivityOn = autoSensitivityParam->load (std::memory_order_relaxed) > 0.5f;
    if (autoReleaseParam != nullptr)
        autoReleaseOn = autoReleaseParam->load (std::memory_order_relaxed) > 0.5f;
}

void VelmoraQuellspanProcessor::processSpectralFrame() noexcept
{
    // Frames come every hopSize samples, so each smoothed value advances by a hop's worth of
    // samples per frame.
    const float manualThreshold = smoothedSensitivityDb.skip (QSP::hopSize);
    const float depth = smoothedDepthDb.skip (QSP::hopSize);
    const float attack = smoothedAttackMs.skip (QSP::hopSize);
    const float release = smoothedReleaseMs.skip (QSP::hopSize);
    const float low = smoothedLowHz.skip (QSP::hopSize);
    const float high = smoothedHighHz.skip (QSP::hopSize);

    envelopes.setTimes (attack, release);
    rangeWeights.update (low, high, currentSampleRate.load (std::memory_order_relaxed));

    const float autoThreshold = autoSensitivity.update (sidechainAnalyser.magnitudes);
    const float threshold = autoSensitivityOn ? autoThreshold : manualThreshold;
    effectiveThresholdDb = threshold;

    // A bin clearly below the threshold (by more than rounding could hide) or outside the range has no
    // reduction whatever its exact level: skip its logarithm. The result is the same as computing it.
    const float clearlyQuietMagnitude = 0.999f * 512.0f * std::pow (10.0f, threshold / 20.0f);

    // With a threshold of -50 dB the cut-off is 0.999 x 512 x 0.00316, about 1.62 in envelope
    // units. Envelopes are divided by 512 before they are turned into a level in dB.
    for (int k = 0; k < QSP::numBins; ++k)
    {
        // Every bin's envelope is stepped each frame, even bins whose reduction is skipped, so no
        // envelope falls behind.
        const float e = envelopes.processBin (k, sidechainAnalyser.magnitude (k), autoReleaseOn);
        const float weight = rangeWeights[k];
        float r = 0.0f;

        if (depth > 0.0f && weight > 0.0f && e > clearlyQuietMagnitude)
            r = QSP::reductionForLevel (QSP::levelDbFromAmplitude (e * (1.0f / 512.0f)), threshold, depth, weight);

        // Each bin is stored separately with relaxed order, so a reader on another thread may see
        // bins from two different frames.
        reductionDb[(size_t) k].store (r, std::memory_order_relaxed);
        // Every main channel's MainProcessor reads this array when its own frame completes.
        gains[(size_t) k] = QSP::gainForReduction (r);
    }
}

void VelmoraQuellspanProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    updateParametersFromApvts();

    // The sidechain counts as connected only when the second input bus exists and has channels.
    const bool connected = getBusCount (true) >= 2 && getChannelCountOfBus (true, 1) > 0;
    sidechainConnected = connected;

    const int bufferChannels = buffer.getNumChannels();
    const int numMain = std::min ({ getChannelCountOfBus (true, 0), QSP::maxChannels, bufferChannels });
    const int numSamples = buffer.getNumSamples();

    if (numMain <= 0 || numSamples <= 0)
        return;

    const float* scLeft = nullptr;
    const float* scRight = nullptr;

    if (connected)
    {
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        // Clamping against the buffer's channel count keeps both read pointers inside the buffer.
        const int numSc = std::min ({ getChannelCountOfBus (true, 1), QSP::maxChannels, bufferChannels - first });

        if (numSc > 0)
            scLeft = buffer.getReadPointer (first);
        if (numSc > 1)
            scRight = buffer.getReadPointer (first + 1);
    }

    // The stored choice index is rounded, so 1.6 selects mode 2.
    const int mode = modeParam != nullptr ? (int) (modeParam->load (std::memory_order_relaxed) + 0.5f) : 0;
    const float channelScale = 1.0f / (float) numMain;

    std::array<float*, QSP::maxChannels> io {};
    for (int c = 0; c < numMain; ++c)
        io[(size_t) c] = buffer.getWritePointer (c);

    BlockMeters meters;

    // The detector sample goes in first, so a frame completed on sample i updates the gains before
    // the main channels process sample i.
    for (int i = 0; i < numSamples; ++i)
    {
        float d = 0.0f;

        if (scLeft != nullptr)
        {
            d = detectorValue (scLeft, scRight, i, mode);
            const float l = scLeft[i];
            meters.sidechainSum += l * l;
            ++meters.sidechainCount;

            if (scRight != nullptr)
            {
                const float r = scRight[i];
                const float side = (l - r) * 0.5f;
                meters.sidechainSum += r * r;
                ++meters.sidechainCount;
                meters.sideSum += side * side;
                ++meters.sideCount;
            }
        }

        // Without a sidechain, zeros are still pushed, so frames keep coming and the envelopes
        // decay.
        if (sidechainAnalyser.pushSample (d))
        {
            sidechainFrameCount.fetch_add (1);
            processSpectralFrame();
        }

        const float g = smoothedOutputGain.getNextValue();
        const float m = smoothedMix.getNextValue();
        float inputSum = 0.0f, outputSum = 0.0f;

        for (int c = 0; c < numMain; ++c)
        {
            float& sample = io[(size_t) c][i];
            const float x = sample;
            auto& line = dryDelay[(size_t) c];
            // The old sample is read before the slot is overwritten; it was written
            // reportedLatency samples ago.
            const float dry = line[(size_t) dryPos];
            line[(size_t) dryPos] = x;
            const float wet = channels[(size_t) c].processSample (x, gains.data());
            // For example, with m = 0.25, dry = 1, wet = 0.5 and g = 1, the output is 0.875.
            const float y = (dry * (1.0f - m) + wet * m) * g;
            sample = y;

            // The input meter measures the samples before mixing and gain.
            meters.mainSum += x * x;
            inputSum += x;
            outputSum += y;
        }

        meters.mainCount += numMain;
        dryPos = (dryPos + 1) & (QSP::reportedLatency - 1);

        // Both analysers receive the channel average, so stereo is measured as mid.
        inputAnalyser.pushSample (inputSum * channelScale);
        outputAnalyser.pushSample (outputSum * channelScale);
    }

    // Meters are published once per block; an empty block returns earlier and leaves the previous
    // values in place.
    publishMeters (meters);
}

void VelmoraQuellspanProcessor::publishMeters (const BlockMeters& meters) noexcept
{
    mainInputRms = BlockMeters::rms (meters.mainSum, meters.mainCount);
    sidechainRms = BlockMeters::rms (meters.sidechainSum, meters.sidechainCount);
    sidechainSideRms = BlockMeters::rms (meters.sideSum, meters.sideCount);
}

void VelmoraQuellspanProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    QSP::StateBlock::write (parameters, destData);
}

// Any thread: the preset manager hands the resulting parameter changes over to the message thread itself.
void VelmoraQuellspanProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    QSP::StateBlock::restore (parameters, data, sizeInBytes);
}

// The host calls this for each new instance, and each construction reinstalls the crash handler.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraQuellspanProcessor();
}
