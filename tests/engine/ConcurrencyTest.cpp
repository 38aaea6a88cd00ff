// One thread processes audio while another reads every published value, as the editor's timers do.
// Built with ThreadSanitizer (QSP_SANITIZE_THREAD), any data race fails the run.
#include "state/PresetTestSupport.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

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

    std::atomic<bool> done { false };
    double checksum = 0.0;

    std::thread editor ([&]
    {
        while (! done.load())
        {
            checksum += p.mainInputRms.load() + p.sidechainRms.load() + p.sidechainSideRms.load();
            checksum += p.sidechainConnected.load() ? 1.0 : 0.0;
            checksum += p.sidechainFrameCount.load() + p.effectiveThresholdDb.load() + p.currentSampleRate.load();
            for (int k = 0; k < QSP::numBins; ++k)
                checksum += p.reductionDb[(size_t) k].load (std::memory_order_relaxed);
            for (int k = 0; k < QSP::displayNumBins; ++k)
                checksum += p.inputAnalyser.magnitude (k) + p.outputAnalyser.magnitude (k);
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
    EXPECT_GT (p.sidechainFrameCount.load(), 700);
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
}
