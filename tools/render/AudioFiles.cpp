#include "AudioFiles.h"
#include "ToolError.h"

#include <filesystem>

namespace QSP::Render
{
namespace
{
    constexpr int streamBufferSize = 1 << 18;

    int bitsPerSample (BitDepth depth)
    {
        switch (depth)
        {
            case BitDepth::int16: return 16;
            case BitDepth::float32: return 32; // JUCE's WAV writer stores 32 bits as IEEE float
            case BitDepth::int24: break;
        }
        return 24;
    }

    /** Same file by path, or by identity when both exist (links, different spellings of a path). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code error;
        return a.exists() && b.exists()
               && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }
}

std::unique_ptr<juce::AudioFormatReader> openAudioInput (juce::AudioFormatManager& formats,
                                                         const juce::File& file, const juce::String& role)
{
    const auto what = role + " file " + file.getFullPathName();

    if (! file.existsAsFile())
        failFile ("cannot read " + what + ": no such file");

    if (! file.hasReadAccess())
        failFile ("cannot read " + what + ": permission denied");

    // The readers ask for one block at a time; a large buffer keeps that from being a read per block.
    auto stream = std::make_unique<juce::BufferedInputStream> (file.createInputStream().release(), streamBufferSize, true);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        failFile ("cannot read " + what + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        failFile ("the " + what + " has " + juce::String ((int) reader->numChannels)
                  + " channels; only mono and stereo are supported");

    if (! (reader->sampleRate > 0.0))
        failFile ("cannot read " + what + ": it has no sample rate");

    return reader;
}

void checkOutputTarget (const juce::File& output, const juce::String& option, const juce::Array<juce::File>& inputs)
{
    for (const auto& input : inputs)
        if (isSameFile (output, input))
            failFile ("cannot write " + option + " " + output.getFullPathName() + ": it is an input file");

    if (output.isDirectory())
        failFile ("cannot write " + option + " " + output.getFullPathName() + ": it is a folder");

    const auto folder = output.getParentDirectory();

    if (! folder.isDirectory())
        failFile ("cannot write " + option + " " + output.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess())
        failFile ("cannot write " + option + " " + output.getFullPathName() + ": the folder is not writable");
}

PendingFile::PendingFile (const juce::File& target)
    : temporary (target, juce::TemporaryFile::useHiddenFile)
{
}

void PendingFile::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        failFile ("cannot write " + getTarget().getFullPathName());
}

WavOutput::WavOutput (const juce::File& target, double sampleRate, int numChannels, BitDepth depth)
    : pending (target), channels (numChannels)
{
    auto stream = std::make_unique<juce::FileOutputStream> (pending.getTemporaryFile(), (size_t) streamBufferSize);

    if (stream->failedToOpen())
        failFile ("cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                       bitsPerSample (depth), {}, 0));

    if (writer == nullptr)
        failFile ("cannot write " + target.getFullPathName() + ": WAV does not support this format");

    stream.release(); // the writer owns it now
}

void WavOutput::write (const float* const* data, int numSamples)
{
    if (! writer->writeFromFloatArrays (data, channels, numSamples))
        failFile ("cannot write " + pending.getTarget().getFullPathName() + ": the disk refused the data");
}

void WavOutput::commit()
{
    writer.reset(); // completes the header and closes the file
    pending.commit();
}
}
