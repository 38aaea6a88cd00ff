#include "Renderer.h"
#include "ToolError.h"

namespace QSP::Render
{
namespace
{
    /** Mean of the processed main channels, sample by sample: what the editor's analysers are fed. */
    void channelMean (const juce::AudioBuffer<float>& buffer, std::vector<float>& mean)
    {
        const int n = buffer.getNumSamples();
        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);

        for (int i = 0; i < n; ++i)
            mean[(size_t) i] = 0.5f * (left[i] + right[i]);
    }

    /** The part of a processed block [start, start + n) that lands in the written range [from, to). */
    juce::Range<juce::int64> writtenPart (juce::int64 start, int n, juce::int64 from, juce::int64 to)
    {
        return juce::Range<juce::int64> (start, start + n).getIntersectionWith ({ from, to });
    }
}

Renderer::Renderer (QSP::PluginProcessor& p, juce::AudioFormatReader& mainReader,
                    juce::AudioFormatReader* sidechainReader, int samplesPerBlock, bool trim)
    : processor (p), main (mainReader), sidechain (sidechainReader), blockSize (samplesPerBlock), trimLatency (trim)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = sidechain != nullptr ? juce::AudioChannelSet::stereo()
                                                              : juce::AudioChannelSet::disabled();
    if (! processor.setBusesLayout (layout))
        failFile ("the processor refused the bus layout " + layout.getMainInputChannelSet().getDescription());

    // The processor refuses a mono sidechain bus, so a mono file goes to both sidechain channels. In
    // "Stereo" mode the detector is then (x + x) * 0.5, which is exactly x: the processor's own rule
    // for a one-channel sidechain, whatever the mode. "Max" would rectify and "Side" would cancel it.
    if (sidechain != nullptr && sidechain->numChannels == 1)
        if (auto* mode = processor.getParameterTree().getParameter (QSP::Params::ID::stereoSidechainMode))
            mode->setValueNotifyingHost (mode->convertTo0to1 (0.0f));
}

void Renderer::readInto (juce::AudioFormatReader& reader, const char* role, float* left, float* right,
                         juce::int64 position, int numSamples, juce::int64 endOfInput)
{
    const auto end = std::min (reader.lengthInSamples, endOfInput);
    const juce::int64 available = std::min<juce::int64> (numSamples, end - position);

    if (available <= 0)
        return; // past the end: the buffer is already silent

    float* const destinations[] = { left, right };

    if (! reader.read (destinations, (int) reader.numChannels, position, (int) available))
        failFile ("cannot read the " + juce::String (role) + " file's " + reader.getFormatName() + " data at sample "
                  + juce::String (position) + ": the file changed or failed while it was being read");

    if (reader.numChannels == 1)
        juce::FloatVectorOperations::copy (right, left, (int) available);
}

void Renderer::readBlock (juce::AudioBuffer<float>& buffer, juce::int64 position, int numSamples)
{
    buffer.clear();
    // Both files end where the main file does: a longer sidechain is cut there, so the flush after the
    // main's end runs on silence as a shorter one's would.
    const auto end = main.lengthInSamples;
    readInto (main, "main", buffer.getWritePointer (0), buffer.getWritePointer (1), position, numSamples, end);

    if (sidechain != nullptr)
    {
        const int first = processor.getChannelIndexInProcessBlockBuffer (true, 1, 0);
        readInto (*sidechain, "sidechain", buffer.getWritePointer (first), buffer.getWritePointer (first + 1), position, numSamples,
                  end);
    }
}

void Renderer::run (WavOutput& output, RenderAnalysis* analysis, ProgressBar& progress, const std::atomic<bool>& stop)
{
    const double sampleRate = main.sampleRate;
    const auto inputLength = main.lengthInSamples;
    const int mainChannels = (int) main.numChannels;

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // The latency is the frame of this rate, known once prepared. Trimmed: skip it at the start and
    // process that much silence at the end to flush it.
    const int latency = processor.getLatencySamples();
    const juce::int64 skip = trimLatency ? latency : 0;
    const juce::int64 total = inputLength + skip;

    // The report reads the reduction per bin, which the processor writes only while someone reads it.
    if (analysis != nullptr)
        processor.getEngine().addReductionReader();
    const juce::ScopeGuard stopReading { [this, analysis]
    {
        if (analysis != nullptr)
            processor.getEngine().removeReductionReader();
    } };

    const int numChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> inputMean ((size_t) blockSize), outputMean ((size_t) blockSize);
    int lastFrameNumber = processor.getEngine().sidechainFrameCount.load();

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        if (stop.load())
            throw ToolError (ExitCode::interrupted, "interrupted; nothing was written");

        const int n = (int) std::min<juce::int64> (blockSize, total - start);
        buffer.setSize (numChannels, n, false, false, true);
        readBlock (buffer, start, n);

        if (analysis != nullptr)
        {
            const auto fromFile = (int) juce::jlimit<juce::int64> (0, n, inputLength - start);
            analysis->input.add (buffer.getArrayOfReadPointers(), mainChannels, fromFile);
            channelMean (buffer, inputMean);
        }

        processor.processBlock (buffer, midi);

        const auto written = writtenPart (start, n, skip, skip + inputLength);
        if (! written.isEmpty())
        {
            const auto offset = (int) (written.getStart() - start);
            const float* const channels[] = { buffer.getReadPointer (0, offset), buffer.getReadPointer (1, offset) };
            output.write (channels, (int) written.getLength());

            if (analysis != nullptr)
                analysis->output.add (channels, mainChannels, (int) written.getLength());
        }

        if (analysis != nullptr)
        {
            channelMean (buffer, outputMean);
            analysis->spectra.add (inputMean.data(), outputMean.data(), n);

            // What the processor published by the end of this block; the flush adds no frames.
            const int frameNumber = processor.getEngine().sidechainFrameCount.load();
            if (frameNumber != lastFrameNumber && start < inputLength)
                analysis->reduction.addFrame (processor.getEngine().reductionDb, frameNumber);
            lastFrameNumber = frameNumber;
        }

        progress.update ((double) (start + n) / (double) total, (double) (start + n) / sampleRate);
    }

    progress.finish ((double) total / sampleRate);
    processor.releaseResources();
}
}
