// Opening and reading a minute of 24-bit stereo audio from memory, with the renderer's own WAV and
// FLAC readers beside JUCE's readers of the same bytes: what checking every file costs.
#include "FlacReader.h"
#include "WavReader.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double sampleRate = 48000.0;
// Sixty seconds at 48 kHz is 2,880,000 frames per channel, which splits into exactly 5625 blocks
// of 512.
constexpr int length = 60 * 48000;
constexpr int blockSize = 512;

// Encodes 24-bit stereo into memory: two sines at different rates, with a little noise on each, so
// the two channels differ. The writer lives in an inner scope so that it is destroyed, and its
// output finished, before the bytes are returned.
juce::MemoryBlock encoded (juce::AudioFormat& format)
{
    juce::Random random (7);
    std::vector<float> left ((size_t) length), right ((size_t) length);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin (0.01f * (float) i) + 0.01f * (random.nextFloat() - 0.5f);
        right[i] = 0.5f * std::sin (0.013f * (float) i) + 0.01f * (random.nextFloat() - 0.5f);
    }

    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), sampleRate, 2, 24, {}, 0));
        const float* channels[] = { left.data(), right.data() };
        writer->writeFromFloatArrays (channels, 2, length);
    }
    return bytes;
}

const juce::MemoryBlock& wavBytes()
{
    // Each format's bytes are encoded on the first call and reused by every later call.
    static juce::WavAudioFormat format;
    static const auto bytes = encoded (format);
    return bytes;
}

const juce::MemoryBlock& flacBytes()
{
    static juce::FlacAudioFormat format;
    static const auto bytes = encoded (format);
    return bytes;
}

// The stream reads the shared block in place rather than copying it; the block is static, so it
// outlives every reader.
juce::InputStream* streamOf (const juce::MemoryBlock& bytes) { return new juce::MemoryInputStream (bytes, false); }

/** Reads the whole file block by block, as the renderer does. */
void readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (juce::int64 start = 0; start < reader.lengthInSamples; start += blockSize)
    {
        // The minimum trims a shorter last block; with this length every block is a full 512.
        const auto n = (int) std::min<juce::int64> (blockSize, reader.lengthInSamples - start);
        reader.read (buffer.getArrayOfWritePointers(), 2, start, n);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void setSecondsCounter (benchmark::State& state)
{
    // kIsRate divides by the elapsed time, so the counter reads seconds of audio decoded per
    // second, 60 per iteration.
    state.counters["realtime"] = benchmark::Counter ((double) length / sampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void juceWav (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new reader each iteration, so parsing the header is measured along with decoding.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (streamOf (wavBytes()), true));
        readAll (*reader);
    }
    setSecondsCounter (state);
}

void ownWav (benchmark::State& state)
{
    for (auto _ : state)
    {
        QSP::Render::WavReader reader (streamOf (wavBytes()), "benchmark");
        readAll (reader);
    }
    setSecondsCounter (state);
}

void juceFlac (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (streamOf (flacBytes()), true));
        readAll (*reader);
    }
    setSecondsCounter (state);
}

void ownFlac (benchmark::State& state)
{
    for (auto _ : state)
    {
        QSP::Render::FlacReader reader (streamOf (flacBytes()), "benchmark");
        readAll (reader);
    }
    setSecondsCounter (state);
}
}

// Wall-clock time, and at least two seconds per benchmark.
BENCHMARK (juceWav)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (ownWav)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (juceFlac)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (ownFlac)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK_MAIN();
