// A host stand-in for the crash log test: it constructs processors and then dies of a fatal signal.
//   qsp_crash_child <segv|abort|segv-on-thread> <number of processors>
// It returns 3 if it is still alive afterwards, 2 on bad arguments.

#include "PluginProcessor.h"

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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const std::string how (argv[1]);
    const int count = std::atoi (argv[2]);

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<VelmoraQuellspanProcessor>> processors;

    for (int i = 0; i < count; ++i)
        processors.push_back (std::make_unique<VelmoraQuellspanProcessor>());

    if (how == "segv")
        touchInvalidMemory();
    else if (how == "abort")
        std::abort();
    else if (how == "segv-on-thread")
        std::thread (touchInvalidMemory).join();
    else
        return 2;

    return 3;
}
