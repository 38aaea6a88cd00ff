#include "AudioFiles.h"
#include "AiffFrames.h"
#include "FlacReader.h"
#include "InputFile.h"
#include "ToolError.h"
#include "WavReader.h"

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

    /** Picks the reader by the file's first bytes, not its name. */
    AudioInput createReader (std::unique_ptr<juce::InputStream> stream, const juce::String& what)
    {
        char header[12] = {};
        const auto got = (size_t) std::max (0, (int) stream->read (header, (int) sizeof (header)));
        stream->setPosition (0);

        if (WavReader::looksLikeWav (header, got))
        {
            auto reader = std::make_unique<WavReader> (stream.release(), what);
            const auto declared = reader->declaredLength();
            return { std::move (reader), declared };
        }

        if (FlacReader::looksLikeFlac (header, got))
        {
            auto reader = std::make_unique<FlacReader> (stream.release(), what);
            const auto declared = reader->declaredLength();
            return { std::move (reader), declared };
        }

        auto& source = *stream;
        std::unique_ptr<juce::AudioFormatReader> aiff (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
        if (aiff == nullptr)
            failFile ("cannot read " + what + ": not a WAV, AIFF or FLAC file");

        // The header's channel count is 16 bits, which JUCE's AIFF reader sign-extends.
        aiff->numChannels &= 0xffffu;

        // JUCE's AIFF reader takes the header's length and pads a cut-off file with silence.
        const auto declared = aiff->lengthInSamples;
        const auto bytesPerFrame = (int) (aiff->numChannels * ((aiff->bitsPerSample + 7) / 8));
        if (const auto present = aiffFramesPresent (source, bytesPerFrame))
            aiff->lengthInSamples = std::min (declared, *present);

        return { std::move (aiff), declared };
    }
}

juce::String AudioInput::shortfall() const
{
    if (! endsEarly())
        return {};

    return "the data ends early: it holds " + juce::String (reader->lengthInSamples) + " of the "
           + juce::String (declaredLength) + " samples its header declares";
}

AudioInput openAudioInput (const juce::File& file, const juce::String& role, const std::atomic<bool>& stop)
{
    const auto what = role + " file " + file.getFullPathName();
    auto input = createReader (openInputStream (file, what, stop), what);
    const auto& reader = *input.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        failFile ("the " + what + " has " + juce::String (reader.numChannels) + " channels; only mono and stereo are supported");

    if (! (reader.sampleRate > 0.0))
        failFile ("cannot read " + what + ": it has no sample rate");

    return input;
}

void checkOutputTarget (const juce::File& output, const juce::String& option, const juce::Array<juce::File>& inputs)
{
    const auto what = "cannot write " + option + " " + output.getFullPathName();

    for (const auto& input : inputs)
        if (isSameFile (output, input))
            failFile (what + ": it is an input file");

    if (output.isDirectory())
        failFile (what + ": it is a folder");

    checkReplaceable (output, option);

    const auto folder = output.getParentDirectory();

    if (! folder.isDirectory())
        failFile (what + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess())
        failFile (what + ": the folder is not writable");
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
