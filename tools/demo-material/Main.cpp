// quellspan-demo-material: writes the demo's kick and bass line as WAV files into a folder.
#include "DemoMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
// Both files are written at this rate, and the generators are asked for samples at it, so the
// header's rate matches the data.
constexpr double sampleRate = 48000.0;

// Each inner vector becomes one channel, and every channel is read for as many samples as the
// first holds, so the channels must be equally long and non-empty.
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels)
{
    // The data goes to a hidden temporary file beside the target, which replaces the target only
    // after writing succeeded; a failure leaves an existing file as it was.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (stream->failedToOpen())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, (unsigned int) channels.size(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream only once it exists; on the failure above, the unique_ptr
        // still frees it.
        stream.release();

        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());

        if (! writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels.front().size()))
            return false;
    }
    // The inner scope has ended, so the writer is destroyed (header completed, file closed) before
    // the temporary replaces the target.
    return temporary.overwriteTargetFileWithTemporary();
}
}

int main (int argc, char* argv[])
{
    // An argument starting with "-" is never taken as a folder name.
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: quellspan-demo-material DIR  (writes DIR/bass.wav, stereo, and DIR/kick.wav, mono,\n"
                     "       16 s at 48 kHz, 24-bit: the main signal and the sidechain of the demo render)\n";
        // "--help" given alone exits 0; any other misuse exits 2.
        return argc == 2 && juce::String (argv[1]) == "--help" ? 0 : 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "quellspan-demo-material: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto bass = QSP::Demo::bassLine (sampleRate);
    const auto kick = QSP::Demo::kickPattern (sampleRate);

    using Channels = std::vector<std::vector<float>>;
    // bass.wav carries the same bass line on both channels, so it is stereo with identical
    // channels; kick.wav stays mono.
    const std::pair<const char*, Channels> files[] { { "bass.wav", { bass, bass } }, { "kick.wav", { kick } } };

    for (const auto& [name, channels] : files)
    {
        // Stops at the first failure; a file written before it stays in place.
        if (! writeWav (folder.getChildFile (name), channels))
        {
            std::cerr << "quellspan-demo-material: cannot write " << folder.getChildFile (name).getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
