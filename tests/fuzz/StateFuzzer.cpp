// Feeds arbitrary bytes to setStateInformation, as a host restoring a damaged or foreign project would.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = qsp::fuzz::processor();
    p.setStateInformation (data, (int) size);
    qsp::fuzz::checkParametersAreUsable (p);

    // Whatever was accepted saves and restores to the same values.
    const auto restored = qsp::fuzz::parameterValues (p);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    if (qsp::fuzz::parameterValues (p) != restored)
        std::abort();

    return 0;
}
