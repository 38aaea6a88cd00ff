// Several threads at once: instances created and prepared together, and one thread processing audio
// while another reads every published value, as the editor's timers do. Built with ThreadSanitizer
// (QSP_SANITIZE_THREAD), any data race fails the run.
#include "presets/FactoryPresets.h"
#include "PresetTestSupport.h"
#include "ProcessorHarness.h"
#include "dsp/FftPlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** The longest an instance's construction may wait for all of its FFT plans, together. */
constexpr double planningTimeLimitSeconds = 1.0;

// First in this binary, so that the instances find no plans and no FFTW wisdom from earlier tests.
// A host may create and prepare many instances at once on threads of its own. The first ones make the
// FFT plans, the others wait for them under the one planner lock and then share them: nobody is held
// up longer than the planning time limit, and the plans made under that contention compute the same
// output in every instance.
TEST (Concurrency, InstancesCreatedOnSeveralThreadsAtOnceWaitNoLongerThanThePlanning)
{
    constexpr int numThreads = 8;
    std::vector<std::unique_ptr<QSP::PluginProcessor>> processors (numThreads);
    std::array<double, numThreads> seconds {};
    std::atomic<int> waiting { numThreads };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            waiting.fetch_sub (1);
            while (waiting.load() > 0)
                std::this_thread::yield();

            const auto start = std::chrono::steady_clock::now();
            auto processor = std::make_unique<QSP::PluginProcessor>();
            processor->prepareToPlay (48000.0, 512);
            seconds[(size_t) t] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            processors[(size_t) t] = std::move (processor);
        });

    for (auto& thread : threads)
        thread.join();

    // What the rest of a processor costs (parameters, presets, buffers) while the plans exist: the
    // threads above made eight of those at once on however many cores there are. Planning once per
    // instance instead of once in all would add the time limit eight times over.
    const auto start = std::chrono::steady_clock::now();
    QSP::PluginProcessor withoutPlanning;
    withoutPlanning.prepareToPlay (48000.0, 512);
    const double rest = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double allowance = 0.5 + numThreads * rest;

    for (int t = 0; t < numThreads; ++t)
        EXPECT_LT (seconds[(size_t) t], planningTimeLimitSeconds + allowance)
            << "thread " << t << "; a processor without planning takes " << rest << " s";

    const auto signal = qsp::test::noise (4096, 5, 0.5f);
    std::vector<std::vector<float>> outputs;
    for (auto& processor : processors)
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal.data(), 4096);
        processor->processBlock (buffer, midi);
        outputs.emplace_back (buffer.getReadPointer (0), buffer.getReadPointer (0) + 4096);
    }

    // The main signal comes out 1024 samples late and otherwise unchanged, in every instance alike.
    for (size_t p = 0; p < outputs.size(); ++p)
    {
        EXPECT_EQ (outputs[p], outputs[0]) << "instance " << p;
        for (size_t i = 1024; i < 4096; i += 331)
            ASSERT_NEAR (outputs[p][i], signal[i - 1024], 1.0e-5f) << "instance " << p << ", sample " << i;
    }
}
}

namespace
{
using qsp::test::Harness;
namespace ID = QSP::Params::ID;

TEST (Concurrency, EditorReadsWhileTheAudioThreadPublishes)
{
    Harness h (true);
    h.set (ID::sensitivity, -70.0f);
    h.prepare (48000, 512);
    auto& p = h.processor;
    p.getEngine().addDisplayReader(); // as the editor's spectrum display does, so the display spectra are written

    std::atomic<bool> done { false };
    double checksum = 0.0;

    std::thread editor ([&]
    {
        while (! done.load())
        {
            checksum += p.getEngine().mainInputRms.load() + p.getEngine().sidechainRms.load() + p.getEngine().sidechainSideRms.load();
            checksum += p.getEngine().sidechainConnected.load() ? 1.0 : 0.0;
            checksum += p.getEngine().sidechainFrameCount.load() + p.getEngine().effectiveThresholdDb.load() + p.getEngine().currentSampleRate.load();
            for (int k = 0; k < QSP::numBins; ++k)
                checksum += p.getEngine().reductionDb[(size_t) k].load (std::memory_order_relaxed);
            for (int k = 0; k < QSP::displayNumBins; ++k)
                checksum += p.getEngine().inputAnalyser.magnitude (k) + p.getEngine().outputAnalyser.magnitude (k);
            std::this_thread::yield();
        }
    });

    std::thread host ([&]
    {
        // Host automation from a third thread, as the host's own threads do.
        for (int i = 0; i < 200 && ! done.load(); ++i)
        {
            h.set (ID::depth, (float) (i % 36));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    const auto signal = qsp::test::noise (512, 3, 0.8f);
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signal.data(), 512);
        p.processBlock (buffer, midi);
    }

    done = true;
    editor.join();
    host.join();
    EXPECT_GT (p.getEngine().sidechainFrameCount.load(), 700);
    EXPECT_TRUE (std::isfinite (checksum));
}
}

namespace
{
using qsp::test::Harness;
namespace ID = QSP::Params::ID;

// The preset manager's state belongs to the message thread: host automation from another thread while the
// message thread loads presets and runs its loop must not touch it there (any race fails under TSan).
TEST (Concurrency, PresetManagerStaysOnTheMessageThreadWhileTheHostAutomates)
{
    Harness h (true);
    auto& manager = h.processor.getPresetManager();
    qsp::test::RecordingListener listener (manager);
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            h.set (ID::depth, (float) (i % 36));
            h.set (ID::autoRelease, (float) (i % 2));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        done = true;
    });

    int loads = 0;
    while (! done.load())
    {
        manager.loadFactoryPreset (loads++ % QSP::Presets::numFactoryPresets);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        EXPECT_EQ (manager.getCurrentUserIndex(), -1);
    }
    host.join();

    // A last change after the loads stopped, to a depth no factory preset has: it marks the preset modified.
    std::thread last ([&] { h.set (ID::depth, 33.3f); });
    last.join();
    manager.handlePendingParameterChanges();
    EXPECT_TRUE (manager.isModified());
    EXPECT_GT (loads, 0);
    for (const auto& seen : listener.seen)
        ASSERT_TRUE (seen.onMessageThread);
}

TEST (PresetHandOver, AnInstanceDestroyedRightAfterAHostThreadRestoreIsNeverJudgedAfterwards)
{
    // A host restores a state on its own thread and destroys the instance at once, while the message
    // thread runs: the hand-over the restore posted must find no manager, never a dying one. Under
    // ThreadSanitizer a hand-over that reaches the manager while it is destroyed is a reported race.
    juce::MemoryBlock state;
    {
        QSP::PluginProcessor source;
        source.getPresetManager().loadFactoryPreset (2);
        source.getStateInformation (state);
    }

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            auto instance = std::make_unique<QSP::PluginProcessor>();
            instance->setStateInformation (state.getData(), (int) state.getSize());
        }
        done = true;
    });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the hand-overs still queued
}
}
