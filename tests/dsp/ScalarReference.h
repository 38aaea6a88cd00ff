/*
 * Renders the ducker one sample at a time. Each sample's sidechain value, a mid, max or side mix
 * of its two channels, fills a ring buffer. On every hop-th sample a windowed magnitude spectrum
 * updates per-bin envelopes, dB reductions and gains, and the main frame computed on that same
 * sample multiplies those gains into its spectrum before overlap-add. The wet result is mixed with
 * a dry line of the reported latency and scaled by the output gain. Settings are read from the
 * shared DuckerSettings at each block start and ramp through linear smoothers; prepare must run
 * before processBlock, and it resets all state.
 */
#pragma once

// The block loop written the plain way, one sample and one bin at a time with the C library's log10,
// pow and hypot, as the engine once ran it. The regression check renders the same material through
// this and through the engine, whose loop is arranged for speed, and compares.

#include "dsp/DuckerSettings.h"
#include "dsp/RangeWeights.h"
#include "parameters/ParameterTable.h"

#include <juce_dsp/juce_dsp.h>

namespace qsp::test
{
class ScalarReference
{
public:
    // The frame size is fixed at compile time; prepare changes coefficients with the rate but
    // never the size.
    static constexpr int fftSize = QSP::fftSize, hop = QSP::hopSize, bins = QSP::numBins;

    /** Follows the given settings, read at each block as the engine's owner sets them. */
    explicit ScalarReference (const QSP::DuckerSettings& s) : settings (s) {}

    void prepare (double sampleRate)
    {
        // A zero or negative rate falls back to 48 kHz, so frameRate and the smoothing ramps stay
        // finite.
        rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        // Frames run once per hop, so every envelope time constant is converted at this frame
        // rate, not the sample rate.
        frameRate = rate / hop;
        // These are the 30 ms and 200 ms ends that the automatic release blends between; at 187.5
        // frames per second, coeff (0.03) is about 0.163 and coeff (0.2) about 0.026.
        fastRelease = coeff (0.03);
        slowRelease = coeff (0.2);
        // This step takes blend from 0 to 1 over 0.05 s of frames: 1 / 9.375 at 187.5 frames per
        // second, so 10 falling frames.
        blendStep = (float) (1.0 / (0.05 * frameRate));
        // -1 lies more than 0.05 ms from the starting 5 and 100 ms, so the first frameStep
        // computes both coefficients.
        lastAttack = lastRelease = -1.0f;
        longTermDb = -60.0f;
        longTermCoeff = coeff (5.0);
        weights.build (20.0f, 20000.0f, rate);
        weights.invalidate();

        envelope.fill (0.0f);
        // Blend starts at 1, so a first falling frame uses the slow release.
        blend.fill (1.0f);
        gains.fill (1.0f);
        reductionDb.fill (0.0f);
        scFifo.fill (0.0f);
        scPos = scHop = 0;

        for (auto& c : channels)
            c = Channel {};
        for (int n = 0; n < fftSize; ++n)
            mainWindow[(size_t) n] = std::sin ((float) n * 3.1415927f * 0.0009765625f);
        for (auto& line : dry)
            line.fill (0.0f);
        dryPos = 0;

        // Ramps last 30 ms of samples, e.g. 1440 at 48 kHz. Each smoother starts at a fixed value
        // and snapshot then sets its target, so a setting that differs ramps in rather than
        // jumping.
        const auto reset = [] (Smoothed& s, double r, float v)
        {
            s.reset ((int) std::floor (0.03 * r));
            s.setCurrentAndTargetValue (v);
        };
        reset (sensitivity, rate, -50.0f);
        reset (depth, rate, 24.0f);
        reset (attack, rate, 5.0f);
        reset (release, rate, 100.0f);
        reset (low, rate, 20.0f);
        reset (high, rate, 20000.0f);
        reset (outputGain, rate, 1.0f);
        reset (mix, rate, 1.0f);
        snapshot();
    }

    /** One host block: the two main channels in place, the sidechain channels or nulls. */
    void processBlock (float* left, float* right, const float* scLeft, const float* scRight, int numSamples)
    {
        // Settings are read once per block; a change made inside a block takes effect, ramped,
        // from the next block.
        snapshot();
        // The mode rounds to the nearest integer: 1 takes the larger magnitude, 2 half the
        // difference, anything else the mean. For example, l 0.2 and r -0.6 give 0.6, 0.4 and
        // -0.2.
        const int mode = (int) (raw (QSP::Params::ID::stereoSidechainMode) + 0.5f);
        std::array<float*, 2> io { left, right };

        for (int i = 0; i < numSamples; ++i)
        {
            float d = 0.0f;
            // Without a sidechain the detector is fed zeros, so frames still run on schedule.
            // scRight is read whenever scLeft is non-null.
            if (scLeft != nullptr)
            {
                const float l = scLeft[i], r = scRight[i];
                d = mode == 1 ? std::max (std::abs (l), std::abs (r)) : mode == 2 ? (l - r) * 0.5f : (l + r) * 0.5f;
            }

            // Both counters reach the hop boundary on the same sample, so the gains must be
            // computed here, before processMain reads them for its frame.
            if (pushSidechain (d))
                frameStep();

            const float g = outputGain.getNextValue();
            const float m = mix.getNextValue();

            for (size_t c = 0; c < 2; ++c)
            {
                const float x = io[c][i];
                // The slot is read before it is overwritten, so this is the input from
                // reportedLatency samples earlier.
                const float delayed = dry[c][(size_t) dryPos];
                dry[c][(size_t) dryPos] = x;
                const float wet = processMain (channels[c], x);
                // Dry and wet crossfade linearly and the output gain scales both; mix 25 % gives
                // 0.75 dry plus 0.25 wet.
                io[c][i] = (delayed * (1.0f - m) + wet * m) * g;
            }

            dryPos = (dryPos + 1) % QSP::reportedLatency;
        }
    }

    // This holds the last per-bin reduction in dB, public so it can be compared with the engine's.
    std::array<float, QSP::numBins> reductionDb {};

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // This is the per-channel STFT state; the work buffer is 2 × fftSize because the in-place
    // real-only transforms use that many floats.
    struct Channel
    {
        std::array<float, fftSize> fifo {}, accum {};
        std::array<float, 2 * fftSize> frame {};
        int pos = 0, counter = 0;
    };

    float raw (const juce::String& id) const { return QSP::Params::find (id)->get (settings); }

    float coeff (double seconds) const
    {
        // This is a per-frame one-pole coefficient for a time constant in seconds, clamped to [0,
        // 1]; zero seconds gives 1, an instant jump.
        return juce::jlimit (0.0f, 1.0f, (float) (1.0 - std::exp (-1.0 / (seconds * frameRate))));
    }

    static float levelDb (float amplitude)
    {
        // Zero, negative and NaN amplitudes all fail the > 0 test and read as -100 dB.
        return amplitude > 0.0f ? std::max (20.0f * std::log10 (amplitude), -100.0f) : -100.0f;
    }

    void snapshot()
    {
        namespace ID = QSP::Params::ID;
        sensitivity.setTargetValue (raw (ID::sensitivity));
        depth.setTargetValue (raw (ID::depth));
        attack.setTargetValue (raw (ID::attackMs));
        release.setTargetValue (raw (ID::releaseMs));
        low.setTargetValue (raw (ID::activeRangeLow));
        high.setTargetValue (raw (ID::activeRangeHigh));
        const float db = raw (ID::outputGainDb);
        // At -100 dB or below the gain is exact silence; otherwise dB converts to linear, e.g. -6
        // dB gives about 0.501.
        outputGain.setTargetValue (db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f));
        mix.setTargetValue (raw (ID::mix) * 0.01f);
        autoSensitivityOn = raw (ID::autoSensitivity) > 0.5f;
        autoReleaseOn = raw (ID::autoRelease) > 0.5f;
    }

    bool pushSidechain (float d)
    {
        scFifo[(size_t) scPos] = d;
        scPos = (scPos + 1) % fftSize;
        // scHop counts from 0 to hop - 1, so the first frame is taken hop samples after prepare.
        if (scHop++ < hop - 1)
            return false;

        scHop = 0;
        std::array<float, 2 * fftSize> frame {};
        // After the increment, scPos points at the oldest sample, so the frame is unrolled in time
        // order.
        for (int n = 0; n < fftSize; ++n)
            frame[(size_t) n] = scFifo[(size_t) ((scPos + n) % fftSize)];
        hann.multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        std::copy_n (frame.begin(), bins, magnitudes.begin());
        return true;
    }

    void frameStep()
    {
        // skip advances each smoother by a hop of samples at once, so the ramps keep their 30 ms
        // length although they are read once per frame.
        const float thr0 = sensitivity.skip (hop), dep = depth.skip (hop);
        const float att = attack.skip (hop), rel = release.skip (hop);
        const float lo = low.skip (hop), hi = high.skip (hop);

        // Coefficients are recomputed only when the smoothed time moves by more than 0.05 ms.
        if (std::abs (att - lastAttack) > 0.05f)
        {
            attackCoeff = coeff (att * 0.001);
            lastAttack = att;
        }
        if (std::abs (rel - lastRelease) > 0.05f)
        {
            releaseCoeff = coeff (rel * 0.001);
            lastRelease = rel;
        }

        weights.update (lo, hi, rate);

        double sum = 0.0;
        // The mean leaves out the DC and Nyquist bins.
        for (int k = 1; k < bins - 1; ++k)
            sum += (double) magnitudes[(size_t) k];
        const float meanDb = levelDb ((float) (sum / (bins - 2)) * (1.0f / 512.0f));
        longTermDb = longTermDb + (meanDb - longTermDb) * longTermCoeff;
        // The automatic threshold sits 6 dB under the long-term level within [-80, -20]: -30 dB
        // gives -36, and -10 dB gives -20.
        const float autoThr = std::clamp (longTermDb - 6.0f, -80.0f, -20.0f);
        const float thr = autoSensitivityOn ? autoThr : thr0;

        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const float m = magnitudes[k];
            float& e = envelope[k];
            float& b = blend[k];
            float c;
            // A rising bin resets its blend and attacks. While it falls, blend climbs back to 1,
            // sliding the coefficient from the 30 ms release to the 200 ms one.
            if (autoReleaseOn)
            {
                if (m > e)
                {
                    b = 0.0f;
                    c = attackCoeff;
                }
                else
                {
                    if (b < 1.0f)
                        b = std::min (b + blendStep, 1.0f);
                    c = (1.0f - b) * fastRelease + b * slowRelease;
                }
            }
            else
            {
                b = 1.0f;
                c = m > e ? attackCoeff : releaseCoeff;
            }
            e = e + (m - e) * c;

            const float level = levelDb (e * (1.0f / 512.0f));
            // The reduction is the dB over threshold, capped at the depth and scaled by the bin's
            // range weight; level -30, threshold -50, depth 24 and weight 1 give 20 dB.
            const float r = (dep <= 0.0f || level <= thr ? 0.0f : std::min (level - thr, dep)) * weights.data()[k];
            reductionDb[k] = r;
            // 20 dB becomes a gain of 0.1; 100 dB or more mutes the bin.
            gains[k] = r <= 0.0f ? 1.0f : r >= 100.0f ? 0.0f : std::pow (10.0f, -r / 20.0f);
        }
    }

    float processMain (Channel& ch, float x)
    {
        const float out = ch.accum[(size_t) ch.pos];
        ch.accum[(size_t) ch.pos] = 0.0f;
        ch.fifo[(size_t) ch.pos] = x;
        ch.pos = (ch.pos + 1) % fftSize;

        // This runs on the same cadence as pushSidechain, so the frame uses the gains just
        // computed.
        if (ch.counter++ >= hop - 1)
        {
            ch.counter = 0;
            for (int n = 0; n < fftSize; ++n)
                ch.frame[(size_t) n] = ch.fifo[(size_t) ((ch.pos + n) % fftSize)] * mainWindow[(size_t) n];
            fft.performRealOnlyForwardTransform (ch.frame.data(), true);
            for (size_t k = 0; k < (size_t) bins; ++k)
            {
                // Scaling the real and imaginary parts alike changes each bin's magnitude but not
                // its phase.
                ch.frame[2 * k] *= gains[k];
                ch.frame[2 * k + 1] *= gains[k];
            }
            fft.performRealOnlyInverseTransform (ch.frame.data());
            for (int n = 0; n < fftSize; ++n)
                ch.accum[(size_t) ((ch.pos + n) % fftSize)] += ch.frame[(size_t) n] * mainWindow[(size_t) n];
        }

        // The analysis and synthesis sine windows multiply to a squared sine; with a quarter-frame
        // hop, four of these overlap and sum to 2, which this 0.5 undoes.
        return out * 0.5f;
    }

    // The settings are held by reference, so they must outlive this object.
    const QSP::DuckerSettings& settings;
    double rate = 48000.0, frameRate = 187.5;
    Smoothed sensitivity, depth, attack, release, low, high, outputGain, mix;
    bool autoSensitivityOn = false, autoReleaseOn = false;

    juce::dsp::FFT fft { QSP::fftOrder };
    juce::dsp::WindowingFunction<float> hann { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, fftSize> scFifo {};
    int scPos = 0, scHop = 0;
    std::array<float, bins> magnitudes {}, envelope {}, blend {}, gains {};
    float attackCoeff = 1.0f, releaseCoeff = 1.0f, fastRelease = 1.0f, slowRelease = 1.0f, blendStep = 0.0f;
    float lastAttack = -1.0f, lastRelease = -1.0f, longTermDb = -60.0f, longTermCoeff = 0.001f;
    QSP::RangeWeights weights;

    std::array<float, fftSize> mainWindow {};
    std::array<Channel, 2> channels;
    std::array<std::array<float, QSP::reportedLatency>, 2> dry {};
    int dryPos = 0;
};
}
