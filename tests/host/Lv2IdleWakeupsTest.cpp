// The built LV2 binary in a bare host that runs no JUCE event loop, as jalv, Ardour and PipeWire run it:
// the threads the plug-in starts must sleep while nothing happens. Their wake-ups are counted from the
// kernel's voluntary context switches of each thread (/proc/self/task). A host window is opened and
// closed in between, which stops the plug-in's message thread and starts it again.
//
// Its own program without JUCE, so that every thread but the main one is the plug-in's.

// gtest first: Xlib's macros (None, Bool) break its declarations.
#include <gtest/gtest.h>

#include "HostTestPaths.h"
#include "TemporaryHome.h"
#include "WindowManagerAtoms.h"
#include "Lv2HostFeatures.h"
#include "ThreadSwitches.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The plug-in's port indices, as its dsp.ttl declares them; the atom ports (6, 7) are optional.
constexpr uint32_t firstAudioPort = 0, numAudioPorts = 6, firstOutputPort = 4, latencyPort = 8,
                   freeWheelingPort = 9, enabledPort = 10;
constexpr uint32_t blockSize = 256;
constexpr double sampleRate = 48000.0;

// The plug-in's message thread wakes a few times a second without a window, for the messages of the
// parameter tree's flush timer. Sleeping 1 ms at a time it woke hundreds of times; a 30 Hz tick that
// nothing watches adds 30.
constexpr double maxMessageThreadWakeupsPerSecond = 20.0;

// All of the plug-in's threads without a window: JUCE's timer thread adds about 20, as it looks at its
// clock ten times a second while any timer exists and wakes twice for each tick it hands over.
constexpr double maxIdleWakeupsPerSecond = 60.0;

// With the window open the timer thread also runs the window's vblank timer, which follows the 30 Hz
// repaints but may tick at up to 100 Hz where the server reports no refresh rate, waking it twice a tick.
constexpr double maxWindowWakeupsPerSecond = 300.0;

// Opening the window (its construction included), closing it and ending the instance each wait for the
// plug-in's message thread to stop or start; one that slept through the request would take seconds.
constexpr double maxWaitMs = 1000.0;

std::set<pid_t> threadsOfThisProcess()
{
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        threads.insert ((pid_t) std::stol (entry.path().filename().string()));
    return threads;
}

/** Wake-ups a second of each thread that is not the host's own. */
struct Wakeups
{
    std::map<pid_t, double> perThread;

    double total() const
    {
        double sum = 0.0;
        for (const auto& [thread, rate] : perThread)
            sum += rate;
        return sum;
    }

    /** The rate of the one thread in `threads`; NaN, which fails every bound, unless there is exactly one. */
    double ofTheOneIn (const std::set<pid_t>& threads) const
    {
        return threads.size() == 1 && perThread.count (*threads.begin()) != 0 ? perThread.at (*threads.begin())
                                                                               : std::nan ("");
    }

    std::string describe() const
    {
        std::ostringstream text;
        for (const auto& [thread, rate] : perThread)
            text << " thread " << thread << " " << rate << "/s;";
        return text.str();
    }
};

/** Plays the host for a while (the callback, called every few milliseconds) and counts the wake-ups of
    the threads that are not the host's own. The threads started meanwhile count from their start. */
template <typename HostWork>
Wakeups countWakeups (const std::set<pid_t>& hostThreads, Clock::duration length, HostWork&& work)
{
    std::map<pid_t, long> before;
    for (const auto thread : threadsOfThisProcess())
        if (hostThreads.count (thread) == 0)
            before[thread] = qsp::test::voluntarySwitches (thread);

    const auto start = Clock::now();
    while (Clock::now() - start < length)
        work();
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

    Wakeups result;
    for (const auto thread : threadsOfThisProcess())
    {
        const auto now = qsp::test::voluntarySwitches (thread);
        if (hostThreads.count (thread) != 0 || now < 0)
            continue;

        const auto it = before.find (thread);
        result.perThread[thread] = (double) (now - (it != before.end() ? it->second : 0)) / seconds;
    }
    return result;
}

std::set<pid_t> difference (const std::set<pid_t>& a, const std::set<pid_t>& b)
{
    std::set<pid_t> result;
    std::set_difference (a.begin(), a.end(), b.begin(), b.end(), std::inserter (result, result.end()));
    return result;
}

template <typename Function>
double millisecondsOf (Function&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** The plug-in's binary, one running instance and, on request, its window in a window of the host's. */
class IdleHost
{
public:
    IdleHost()
    {
        // Before the plug-in opens its own connection, which looks the atoms up once.
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            qsp::test::createWindowManagerAtoms (display);

        const auto bundle = std::filesystem::path (QSP_LV2_BUNDLE);
        for (const auto& entry : std::filesystem::directory_iterator (bundle))
            if (entry.path().extension() == ".so")
                library = dlopen (entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return;

        if (auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor")))
            descriptor = entry (0);
        if (auto* entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")))
            uiDescriptor = entry (0);
    }

    ~IdleHost()
    {
        closeWindow();
        if (instance != nullptr)
        {
            descriptor->deactivate (instance);
            descriptor->cleanup (instance);
        }
        if (display != nullptr)
            XCloseDisplay (display);
        // The binary stays loaded: the threads it started may end after cleanup returns, as in hosts
        // that keep a binary they loaded until they quit.
    }

    bool loaded() const { return descriptor != nullptr && uiDescriptor != nullptr; }

    bool instantiate()
    {
        instance = descriptor->instantiate (descriptor, sampleRate, bundlePath().c_str(), features.instanceFeatures());
        if (instance == nullptr)
            return false;

        for (uint32_t port = 0; port < numAudioPorts; ++port)
            descriptor->connect_port (instance, firstAudioPort + port, audio[port].data());
        descriptor->connect_port (instance, latencyPort, &latency);
        descriptor->connect_port (instance, freeWheelingPort, &freeWheeling);
        descriptor->connect_port (instance, enabledPort, &enabled);
        descriptor->activate (instance);
        return true;
    }

    void cleanup()
    {
        descriptor->deactivate (instance);
        descriptor->cleanup (instance);
        instance = nullptr;
    }

    /** One block of a quiet tone, then a wait until the block's time has passed, as an audio
        interface paces a host. */
    void runOneBlock()
    {
        const auto due = lastBlock + std::chrono::microseconds ((long) (1.0e6 * blockSize / sampleRate));
        for (uint32_t i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (sample++) / sampleRate;
            for (uint32_t port = 0; port < firstOutputPort; ++port)
                audio[port][i] = (float) (0.1 * std::sin (2.0 * M_PI * 220.0 * t));
        }

        descriptor->run (instance, blockSize);
        std::this_thread::sleep_until (due);
        lastBlock = std::max (due, Clock::now() - 10ms);
    }

    bool openWindow()
    {
        if (display == nullptr)
            return false;

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
        const LV2_Feature* uiFeatures[] { features.mapFeature(), &parentFeature, &instanceFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        ui = uiDescriptor->instantiate (uiDescriptor, descriptor->URI, bundlePath().c_str(),
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                        this, &widget, uiFeatures);
        if (ui == nullptr || uiDescriptor->extension_data == nullptr)
            return false;

        idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
        return idle != nullptr;
    }

    /** The host's idle call, as a host calls it at its display rate. */
    void idleWindow() { idle->idle (ui); }

    void closeWindow()
    {
        if (ui != nullptr)
            uiDescriptor->cleanup (ui);
        ui = nullptr;

        if (parent != 0)
            XDestroyWindow (display, parent);
        parent = 0;
    }

private:
    std::string bundlePath() const { return std::string (QSP_LV2_BUNDLE) + "/"; }


    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2_Handle instance = nullptr;

    qsp::test::Lv2HostFeatures features { (int32_t) blockSize };

    std::array<std::array<float, blockSize>, numAudioPorts> audio {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    long sample = 0;
    Clock::time_point lastBlock = Clock::now();

    Display* display = nullptr;
    Window parent = 0;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

TEST (Lv2IdleWakeups, PluginThreadsSleepBetweenAudioCallsWithAndWithoutAWindow)
{
    const auto hostThreads = threadsOfThisProcess();
    IdleHost host;
    ASSERT_TRUE (host.loaded());
    ASSERT_TRUE (host.instantiate());

    const auto play = [&host] { host.runOneBlock(); };

    // What the instance does once after it starts (its first timer ticks) is not idling.
    countWakeups (hostThreads, 500ms, play);
    const auto idle = countWakeups (hostThreads, 3s, play);

    // The window makes the host's thread the plug-in's message thread: the plug-in's own one is told to
    // stop, and this waits for it. The thread that ends is the one.
    const auto beforeWindow = threadsOfThisProcess();
    bool opened = false;
    const auto openMs = millisecondsOf ([&] { opened = host.openWindow(); });
    EXPECT_LT (openMs, maxWaitMs);
    ASSERT_TRUE (opened);
    const auto withWindow = threadsOfThisProcess();
    const auto messageThread = difference (beforeWindow, withWindow);
    EXPECT_EQ (messageThread.size(), 1u) << "the plug-in's message thread stopped for the window";

    EXPECT_LT (idle.ofTheOneIn (messageThread), maxMessageThreadWakeupsPerSecond) << "without a window:" << idle.describe();
    EXPECT_LT (idle.total(), maxIdleWakeupsPerSecond) << "without a window:" << idle.describe();

    auto nextIdle = Clock::now();
    const auto window = countWakeups (hostThreads, 2s, [&]
    {
        host.runOneBlock();
        if (Clock::now() >= nextIdle)
        {
            host.idleWindow();
            nextIdle += 33ms;
        }
    });
    EXPECT_LT (window.total(), maxWindowWakeupsPerSecond) << "with the window open:" << window.describe();

    // Closing it starts the plug-in's message thread again, which must then sleep as before.
    const auto closeMs = millisecondsOf ([&host] { host.closeWindow(); });
    EXPECT_LT (closeMs, maxWaitMs);
    const auto restarted = difference (threadsOfThisProcess(), withWindow);
    EXPECT_EQ (restarted.size(), 1u) << "the plug-in's message thread started again";

    countWakeups (hostThreads, 500ms, play);
    const auto again = countWakeups (hostThreads, 3s, play);
    EXPECT_LT (again.ofTheOneIn (restarted), maxMessageThreadWakeupsPerSecond) << "after the window:" << again.describe();
    EXPECT_LT (again.total(), maxIdleWakeupsPerSecond) << "after the window:" << again.describe();

    // The last instance takes the message thread with it: stopping the dispatch loop and the thread
    // must end its sleep too.
    const auto cleanupMs = millisecondsOf ([&host] { host.cleanup(); });
    EXPECT_LT (cleanupMs, maxWaitMs);

    std::cout << "wake-ups a second: without a window" << idle.describe() << " with the window" << window.describe()
              << " after it" << again.describe() << std::endl
              << "milliseconds to open the window " << openMs << ", to close it " << closeMs << ", to end the instance "
              << cleanupMs << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = qsp::test::useTemporaryHome ("quellspan-idle-test-home");
    if (home.empty())
        return 2;

    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();
    qsp::test::removeTemporaryHome (home);
    return result;
}
