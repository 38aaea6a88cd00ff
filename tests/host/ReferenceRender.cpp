// Writes what the core library's processor outputs for the host-test material, so the host test can
// compare the built plug-in binaries against it: reference_render <blockSize> <sidechain 0|1> <out.raw>
#include "ProcessorHarness.h"
#include "HostMaterial.h"

#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: reference_render <blockSize> <sidechain 0|1> <out.raw>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = std::atoi (argv[1]);
    const bool sidechain = std::string (argv[2]) == "1";
    const auto m = qsp::test::host::makeMaterial();

    qsp::test::Harness h (sidechain);
    h.prepare (qsp::test::host::sampleRate, blockSize);
    const qsp::test::Stereo main { m.mainLeft, m.mainRight }, sc { m.scLeft, m.scRight };
    const auto out = h.run (main, &sc, blockSize);

    std::ofstream file (argv[3], std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.left.data()), (std::streamsize) (out.left.size() * sizeof (float)));
    file.write (reinterpret_cast<const char*> (out.right.data()), (std::streamsize) (out.right.size() * sizeof (float)));
    return file.good() ? 0 : 1;
}
