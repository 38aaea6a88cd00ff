// A host stand-in for the crash log test: it constructs processors and then dies of a fatal signal.
//   qsp_crash_child <segv|abort|segv-on-thread|segv-on-two-threads> <number of processors>
// It returns 3 if it is still alive afterwards, 2 on bad arguments.

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** A real invalid memory access; the address is hidden from the optimiser so it cannot turn it into a trap. */
void touchInvalidMemory()
{
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*> (address) = 1;
}

/** Two threads that fault at the same moment, as when a broken shared object takes down several. */
void crashTwoThreadsAtOnce()
{
    std::atomic<int> waiting { 2 };
    const auto crash = [&waiting]
    {
        waiting.fetch_sub (1);
        while (waiting.load() > 0) {}
        touchInvalidMemory();
    };

    std::thread first (crash), second (crash);
    first.join();
    second.join();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const std::string how (argv[1]);
    const int count = std::atoi (argv[2]);

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<QSP::PluginProcessor>> processors;

    for (int i = 0; i < count; ++i)
        processors.push_back (std::make_unique<QSP::PluginProcessor>());

    if (how == "segv")
        touchInvalidMemory();
    else if (how == "abort")
        std::abort();
    else if (how == "segv-on-thread")
        std::thread (touchInvalidMemory).join();
    else if (how == "segv-on-two-threads")
        crashTwoThreadsAtOnce();
    else
        return 2;

    return 3;
}
