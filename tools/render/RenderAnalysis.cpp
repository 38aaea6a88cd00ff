/*
 * Sums the average input and output power per bin into the parts inside and outside the active
 * range, with bin k standing for k * binHz; both range ends count as inside.
 */
#include "RenderAnalysis.h"

namespace QSP::Render
{
EnergySplit splitEnergy (const SpectrumAverage& spectra, double sampleRate, double lowHz, double highHz)
{
    const auto in = spectra.inputPower();
    const auto out = spectra.outputPower();
    const double binHz = sampleRate / spectraFrameSize (in.size());
    EnergySplit split;

    for (size_t k = 0; k < in.size(); ++k)
    {
        const double hz = (double) k * binHz;

        if (hz >= lowHz && hz <= highHz)
        {
            split.inputInside += in[k];
            split.outputInside += out[k];
        }
        else
        {
            split.inputOutside += in[k];
            split.outputOutside += out[k];
        }
    }

    return split;
}
}
