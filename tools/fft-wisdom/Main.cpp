// Writes the engine's stored FFTW wisdom as a C++ header:
//   quellspan-fft-wisdom source/dsp/FftWisdom.h
// Planning patiently measures for a few seconds; run it on an otherwise idle machine.
#include "dsp/FftPlan.h"

#include <iostream>

namespace
{
juce::String headerFor (const std::string& wisdom)
{
    return "#pragma once\n\n"
           "// FFTW wisdom for the engine's transforms, planned patiently on a development machine. Written by\n"
           "// quellspan-fft-wisdom (tools/fft-wisdom); do not edit. FFTW takes it only where it applies (the same\n"
           "// FFTW version, a processor with the instructions its plans use); elsewhere plans are estimated.\n\n"
           "namespace QSP\n{\n"
           "inline constexpr const char* storedFftWisdom = R\"wisdom("
           + juce::String (wisdom) + ")wisdom\";\n}\n";
}
}

int main (int argc, char** argv)
{
    if (argc != 2 || juce::String (argv[1]).isEmpty())
    {
        std::cerr << "usage: quellspan-fft-wisdom <header to write>\n";
        return 2;
    }

    const std::string wisdom = QSP::FftPlan::planTransformsPatiently();
    if (wisdom.empty())
    {
        std::cerr << "quellspan-fft-wisdom: this build does not use FFTW\n";
        return 1;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! target.replaceWithText (headerFor (wisdom), false, false, "\n"))
    {
        std::cerr << "quellspan-fft-wisdom: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
