/*
 * Opens the render tool's audio inputs and writes its WAV output. The reader is chosen by the
 * first twelve bytes (WAV, then FLAC, otherwise AIFF through JUCE), and the header's declared
 * length is kept beside the length that can really be read. Inputs with other than one or two
 * channels or without a usable sample rate are refused through failFile. checkOutputTarget refuses
 * a target that is an input, a folder, or in a missing or unwritable folder. WavOutput writes
 * through a pending file; finish closes the writer so the header is complete before the pending
 * file is committed over the target.
 */
#include "AudioFiles.h"
#include "AiffFrames.h"
#include "FilePaths.h"
#include "FlacReader.h"
#include "InputFile.h"
#include "ToolError.h"
#include "WavReader.h"

#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace QSP::Render
{
namespace
{
    int bitsPerSample (BitDepth depth)
    {
        switch (depth)
        {
            case BitDepth::int16: return 16;
            // Any value outside these cases falls through to the 24-bit return below.
            case BitDepth::float32: return 32; // JUCE's WAV writer stores 32 bits as IEEE float
            case BitDepth::int24: break;
        }
        return 24;
    }

    std::optional<struct stat> statOf (const juce::File& file)
    {
        struct stat info {};
        // stat follows symbolic links, so a link and the file it points to report the same device
        // and inode.
        if (::stat (nativePath (file).c_str(), &info) != 0)
            return std::nullopt;
        return info;
    }

    /** Same file by path, or by identity when both exist (links, different spellings of a path). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        // When either file does not exist, only equal paths count as the same file.
        const auto infoA = statOf (a), infoB = statOf (b);
        return infoA && infoB && infoA->st_dev == infoB->st_dev && infoA->st_ino == infoB->st_ino;
    }

    bool isFolder (const juce::File& file)
    {
        const auto info = statOf (file);
        return info && S_ISDIR (info->st_mode);
    }

    /** JUCE's AIFF reader pads a read that comes up short with silence; a file that shrank while it was
        read is a failure instead, as it is for the other readers. */
    class ShrinkCheckedReader final : public juce::AudioFormatReader
    {
    public:
        // The format fields are copied from the inner reader so callers see its rate, depth,
        // length and channels. The inner reader keeps its own stream, so the base gets none.
        ShrinkCheckedReader (std::unique_ptr<juce::AudioFormatReader> r, std::shared_ptr<const bool> shrankFlag)
            : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r)), shrank (std::move (shrankFlag))
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
        }

        bool readSamples (int* const* dest, int numDestChannels, int offset, juce::int64 start, int numSamples) override
        {
            // The flag is shared with the opened input and can be set while reading. Once it is
            // set, every read reports failure, even one whose data came through.
            return inner->readSamples (dest, numDestChannels, offset, start, numSamples) && ! *shrank;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
        std::shared_ptr<const bool> shrank;
    };

    /** Picks the reader by the file's first bytes, not its name. */
    AudioInput createReader (OpenedInput opened, const juce::String& what)
    {
        auto& stream = opened.stream;
        char header[12] = {};
        // A negative read count is taken as zero bytes. The stream is rewound so the chosen reader
        // starts at the header.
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
        // The encoding is checked before JUCE's AIFF reader is made, so the error can name it.
        if (const auto encoding = unsupportedAiffEncoding (source))
            failFile ("cannot read " + what + ": unsupported AIFF encoding (" + *encoding
                      + "); integer PCM of 8 to 32 bits and 32-bit float can be read");

        std::unique_ptr<juce::AudioFormatReader> aiff (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
        if (aiff == nullptr)
            failFile ("cannot read " + what + ": not a WAV, AIFF or FLAC file");

        // The header's channel count is 16 bits, which JUCE's AIFF reader sign-extends.
        aiff->numChannels &= 0xffffu;

        // JUCE's AIFF reader takes the header's length and pads a cut-off file with silence.
        const auto declared = aiff->lengthInSamples;
        // Bytes per sample round up to whole bytes: stereo 24-bit gives 2 × 3 = 6, and 12-bit
        // takes 2 bytes per sample.
        const auto bytesPerFrame = (int) (aiff->numChannels * ((aiff->bitsPerSample + 7) / 8));
        // source still refers to the stream the AIFF reader now owns. Only the readable length is
        // lowered; declared keeps the header's value for shortfall.
        if (const auto present = aiffFramesPresent (source, bytesPerFrame))
            aiff->lengthInSamples = std::min (declared, *present);

        return { std::make_unique<ShrinkCheckedReader> (std::move (aiff), std::move (opened.shrank)), declared };
    }
}

juce::String AudioInput::shortfall() const
{
    if (! endsEarly())
        return {};

    // For example: "it holds 300 of the 500 samples its header declares".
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

    // The negated comparison also refuses a NaN rate.
    if (! (reader.sampleRate > 0.0))
        failFile ("cannot read " + what + ": it has no sample rate");

    // The WAV written declares its rate in 32 bits, which JUCE writes as a signed number.
    if (reader.sampleRate > (double) INT_MAX)
        failFile ("cannot read " + what + ": its sample rate of " + juce::String ((juce::int64) reader.sampleRate)
                  + " Hz is more than a WAV file can declare (" + juce::String (INT_MAX) + " Hz)");

    return input;
}

void checkOutputTarget (const juce::File& output, const juce::String& option, const juce::Array<juce::File>& inputs)
{
    const auto what = "cannot write " + option + " " + output.getFullPathName();

    // A link or another spelling of an input's path is caught here, before anything is opened for
    // writing.
    for (const auto& input : inputs)
        if (isSameFile (output, input))
            failFile (what + ": it is an input file");

    if (isFolder (output))
        failFile (what + ": it is a folder");

    checkReplaceable (output, option);

    const auto folder = output.getParentDirectory();

    if (! isFolder (folder))
        failFile (what + ": no folder " + folder.getFullPathName());

    // access checks write permission on the folder itself, because the output file may not exist
    // yet.
    if (::access (nativePath (folder).c_str(), W_OK) != 0)
        failFile (what + ": the folder is not writable");
}

WavOutput::WavOutput (const juce::File& target, double sampleRate, int numChannels, BitDepth depth)
    : pending (target), channels (numChannels)
{
    auto stream = pending.createStream();

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                       bitsPerSample (depth), {}, 0));

    // If no writer was made, the local unique_ptr still owns the stream and frees it.
    if (writer == nullptr)
        failFile ("cannot write " + target.getFullPathName() + ": WAV does not support this format");

    stream.release(); // the writer owns it now
}

void WavOutput::write (const float* const* data, int numSamples)
{
    if (! writer->writeFromFloatArrays (data, channels, numSamples))
    {
        // The pending file gets the first chance to report its own failure, before the generic
        // message.
        pending.throwIfFailed();
        failFile ("cannot write " + pending.getTarget().getFullPathName() + ": the WAV writer refused the data");
    }
}

void WavOutput::finish()
{
    writer.reset(); // completes the header and writes out the stream
    pending.finish();
}

void WavOutput::commit()
{
    // commit alone also finishes the file. After finish the writer is null, so an explicit finish
    // is not repeated.
    if (writer != nullptr)
        finish();
    pending.commit();
}
}
