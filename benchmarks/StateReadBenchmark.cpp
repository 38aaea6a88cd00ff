// Restoring saved states from outside, from a real one to the worst inputs the caps let through: many
// distinct names (JUCE interns each one), deep nesting, long text, many elements. Beside them, JUCE's own
// parser and value-tree conversion on the same texts, which is what reading cost before.
#include "plugin/PluginProcessor.h"
#include "state/StateBlock.h"
#include "state/UntrustedXml.h"

#include <benchmark/benchmark.h>

namespace
{
namespace Caps = QSP::UntrustedXml;

const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?> <VelmoraQuellspanState version="4"><PARAMETERS)";
const std::string params = R"(<PARAM id="depth" value="12"/><PARAM id="mix" value="50"/>)";
const std::string tail = "</PARAMETERS></VelmoraQuellspanState>";

/** Distinct attribute names sharing a long prefix, so that every name comparison reads far. The salt makes
    the names of each run new to JUCE's string pool, as a hostile state's would be. */
std::string distinctAttributes (int count, size_t nameLength, int64_t salt)
{
    std::string text = head;
    const auto prefix = std::string (nameLength, 'n') + std::to_string (salt) + "_";
    for (int i = 0; i < count; ++i)
        text += " " + prefix + std::to_string (i) + "=\"\"";
    return text + ">" + params + tail;
}

std::string deepNesting()
{
    std::string open, close;
    for (int i = 0; i < Caps::maxDepth - 2; ++i)
    {
        open += "<x a=\"1\">";
        close += "</x>";
    }
    return head + ">" + params + open + close + tail;
}

std::string manyElements()
{
    std::string text = head + ">" + params;
    for (int i = 0; i < Caps::maxElements - 4; ++i)
        text += "<x/>";
    return text + tail;
}

std::string longText()
{
    const auto room = QSP::StateBlock::maxTextBytes - head.size() - params.size() - tail.size() - 20;
    return head + " note=\"" + std::string (room, 'v') + "\">" + params + tail;
}

std::string realState()
{
    QSP::PluginProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

juce::MemoryBlock blockAround (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

enum Input { real, distinctShortNames, distinctLongNames, nested, elements, text, uncappedDistinctNames };

std::string inputText (int input, int64_t salt)
{
    switch (input)
    {
        case real:                  return realState();
        case distinctShortNames:    return distinctAttributes (Caps::maxAttributes - 5, 1, salt);
        case distinctLongNames:     return distinctAttributes (Caps::maxAttributes - 5, Caps::maxNameBytes - 16, salt);
        case nested:                return deepNesting();
        case elements:              return manyElements();
        case text:                  return longText();
        case uncappedDistinctNames: return distinctAttributes (150000, 1, salt);
        default:                    return {};
    }
}

const char* inputName (int input)
{
    static const char* const names[] { "real state", "4091 distinct short names", "4091 distinct 128-byte names",
                                       "30 levels deep", "4092 elements", "8 MiB of text",
                                       "150000 distinct names (over the caps)" };
    return names[input];
}

/** The whole restore a host asks for, checks included, each time on a state with names new to the pool. */
void restoreState (benchmark::State& state)
{
    const auto input = (int) state.range (0);
    state.SetLabel (inputName (input));
    QSP::PluginProcessor processor;
    int64_t salt = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto block = blockAround (inputText (input, ++salt));
        state.ResumeTiming();

        processor.setStateInformation (block.getData(), (int) block.getSize());
    }
}

/** What reading cost before: JUCE's parser and its value-tree conversion on the same text. */
void juceParser (benchmark::State& state)
{
    const auto input = (int) state.range (0);
    state.SetLabel (inputName (input));
    int64_t salt = 1000000;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto xmlText = juce::String::fromUTF8 (inputText (input, ++salt).c_str());
        state.ResumeTiming();

        const auto xml = juce::parseXML (xmlText);
        benchmark::DoNotOptimize (juce::ValueTree::fromXml (*xml));
    }
}
}

BENCHMARK (restoreState)->DenseRange (real, uncappedDistinctNames)->Unit (benchmark::kMillisecond);
BENCHMARK (juceParser)->DenseRange (real, distinctLongNames)->Unit (benchmark::kMillisecond);
BENCHMARK (juceParser)->Arg (uncappedDistinctNames)->Unit (benchmark::kMillisecond)->Iterations (1);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
