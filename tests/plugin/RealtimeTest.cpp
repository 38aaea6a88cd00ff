// processBlock must not allocate or lock. This binary interposes the C allocator, operator new and
// pthread_mutex_lock, and counts every call made while a block is being processed.
#include "parameters/ParameterLayout.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <thread>
#include <chrono>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Per thread: JUCE's own timer and message threads may allocate meanwhile, which is fine.
thread_local bool counting = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
}

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void free (void* p)
{
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        ++locks;
    return real (mutex);
}
}

void* operator new (size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }

namespace
{
using qsp::test::Harness;
namespace ID = QSP::Params::ID;

struct Counts
{
    int allocations = 0, locks = 0;
};

/** One block, with this thread's allocations and locks during it added to `counts`. */
void processCounted (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                     Counts& counts)
{
    allocations = 0;
    locks = 0;
    counting = true;
    processor.processBlock (buffer, midi);
    counting = false;
    counts.allocations += allocations;
    counts.locks += locks;
}

/** Processes `blocks` blocks of `blockSize`, moving parameters between blocks (outside the count). */
Counts countWhileProcessing (Harness& h, int blockSize, int blocks, bool withSidechainSignal)
{
    const int channels = std::max (h.processor.getTotalNumInputChannels(), h.processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto signal = qsp::test::noise ((size_t) blockSize, 21, 0.9f);
    Counts counts;

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            if (c < 2 || withSidechainSignal)
                buffer.copyFrom (c, 0, signal.data(), blockSize);

        // Automation arriving between blocks: every parameter moves, so every ramp restarts.
        const float phase = (float) (b % 7) / 7.0f;
        h.set (ID::sensitivity, -80.0f + 60.0f * phase);
        h.set (ID::depth, 36.0f * phase);
        h.set (ID::attackMs, 0.1f + 20.0f * phase);
        h.set (ID::releaseMs, 10.0f + 500.0f * phase);
        h.set (ID::activeRangeLow, 20.0f + 2000.0f * phase);
        h.set (ID::activeRangeHigh, 20000.0f - 10000.0f * phase);
        h.set (ID::mix, 100.0f * phase);
        h.set (ID::outputGainDb, -24.0f + 48.0f * phase);
        h.set (ID::autoSensitivity, (float) (b % 2));
        h.set (ID::autoRelease, (float) ((b / 2) % 2));
        h.set (ID::stereoSidechainMode, (float) (b % 3));

        processCounted (h.processor, buffer, midi, counts);
    }

    return counts;
}

TEST (Realtime, TheHooksSeeAllocationsAndLocks)
{
    counting = true;
    allocations = 0;
    locks = 0;
    auto* p = new std::vector<float> (100);
    std::mutex m;
    m.lock();
    m.unlock();
    counting = false;
    delete p;
    EXPECT_GE (allocations, 2);
    EXPECT_GE (locks, 1);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    // With and without an open window: the display transforms run only while one is registered. At 96
    // and 192 kHz the frames are longer, in the arrays sized for them at construction.
    struct Case { bool sidechain; int blockSize; bool displayReader; double rate; };
    for (const auto& c : { Case { true, 64, true, 48000 }, Case { true, 511, false, 48000 }, Case { true, 4096, true, 48000 },
                           Case { false, 1, true, 48000 }, Case { false, 256, false, 48000 }, Case { false, 1500, true, 48000 },
                           Case { true, 512, true, 96000 }, Case { true, 4096, true, 192000 } })
    {
        Harness h (c.sidechain);
        if (c.displayReader)
            h.processor.getEngine().addDisplayReader();
        h.prepare (c.rate, 4096);
        const auto counts = countWhileProcessing (h, c.blockSize, c.blockSize == 1 ? 3000 : 40, c.sidechain);
        EXPECT_EQ (counts.allocations, 0) << "sidechain " << c.sidechain << ", block " << c.blockSize
                                          << ", display reader " << c.displayReader << ", rate " << c.rate;
        EXPECT_EQ (counts.locks, 0) << "sidechain " << c.sidechain << ", block " << c.blockSize
                                    << ", display reader " << c.displayReader << ", rate " << c.rate;
        EXPECT_GE (h.processor.getEngine().sidechainFrameCount.load(), 10) << "frames were computed";
        if (c.displayReader)
        {
            EXPECT_GT (h.processor.getEngine().inputAnalyser.magnitude (100), 0.0f) << "the display transforms ran";
        }
    }
}
}

namespace
{
// An open editor reads everything the processor publishes 30 times a second; the audio thread must not notice.
TEST (Realtime, ProcessBlockStaysCleanWhileAnEditorIsOpenAndTicking)
{
    Harness h (true);
    h.prepare (48000, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    Counts counts;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        const int channels = h.processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        const auto signal = qsp::test::noise (512, 5, 0.9f);
        for (int b = 0; b < 300; ++b)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, signal.data(), 512);
            processCounted (h.processor, buffer, midi, counts);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        done = true;
    });

    // The message thread runs the editor's and the display's timers meanwhile.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GE (h.processor.getEngine().sidechainFrameCount.load(), 500) << "the audio ran";
    editor.reset();
}

/** The same parameters without the rest of the plug-in: the cost of a parameter change without a preset manager. */
class BareProcessor final : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters { *this, nullptr, "PARAMETERS", QSP::Params::createLayout() };
};

struct IgnoringListener final : juce::AudioProcessorValueTreeState::Listener
{
    void parameterChanged (const juce::String&, float) override {}
};

/** Host automation of one parameter on a thread other than the message thread, counted on that thread. */
Counts countAutomationOnAnotherThread (juce::AudioProcessorValueTreeState& tree)
{
    Counts counts;
    std::thread host ([&]
    {
        auto* depth = tree.getParameter (ID::depth);
        depth->setValueNotifyingHost (0.01f);  // first use of JUCE's per-thread state, outside the count

        // In and out of the values of "Kick to Bass - Heavy" (depth 30): each change would switch presets.
        allocations = 0;
        locks = 0;
        counting = true;
        for (int i = 0; i < 50; ++i)
            depth->setValueNotifyingHost (depth->convertTo0to1 (i % 2 == 0 ? 30.0f : 20.0f));
        counting = false;
        counts = { allocations, locks };
    });
    host.join();
    return counts;
}

// A change on the host's audio thread must reach the preset manager without allocating or locking: the
// locks JUCE itself takes to call the parameter's listeners are the same with or without the manager.
TEST (Realtime, PresetManagerAddsNoAllocationOrLockToAChangeOnAnotherThread)
{
    BareProcessor bare;
    IgnoringListener ignoring;
    bare.parameters.addParameterListener (ID::depth, &ignoring);
    const auto withoutManager = countAutomationOnAnotherThread (bare.parameters);
    bare.parameters.removeParameterListener (ID::depth, &ignoring);

    QSP::PresetManager manager (bare.parameters);
    manager.loadFactoryPreset (3);
    const auto withManager = countAutomationOnAnotherThread (bare.parameters);

    EXPECT_EQ (withManager.allocations, withoutManager.allocations);
    EXPECT_EQ (withManager.locks, withoutManager.locks);
    EXPECT_FALSE (manager.isModified()) << "nothing is evaluated on the host's thread";
    manager.handlePendingParameterChanges();
    EXPECT_TRUE (manager.isModified()) << "the last depth, 20, is not that of the preset";
}
}
