// Loads the built VST3 and LV2 binaries through JUCE's hosting classes, as a DAW would, and checks
// what the host sees: parameters, latency, buses and audio identical to the core library's processor.
#include "HostMaterial.h"
#include "HostTestPaths.h"
#include "HostedPlugins.h"
#include "StateBlockBytes.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>

namespace
{
using namespace qsp::test::host;

std::vector<float> referenceOutput (int blockSize, bool sidechain)
{
    const auto out = juce::File::createTempFile (".raw");
    const juce::StringArray command { QSP_REFERENCE_RENDER, juce::String (blockSize), sidechain ? "1" : "0",
                                      out.getFullPathName() };
    juce::ChildProcess child;
    std::vector<float> data;
    if (! child.start (command, 0))
        ADD_FAILURE() << "could not start " << command.joinIntoString (" ");
    else if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0)
        ADD_FAILURE() << command.joinIntoString (" ") << " failed with exit code " << (int) child.getExitCode();
    else
    {
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        data.resize (bytes.getSize() / sizeof (float));
        std::memcpy (data.data(), bytes.getData(), data.size() * sizeof (float));
    }
    out.deleteFile();
    return data;
}

class HostedPlugin : public ::testing::TestWithParam<Format> {};

TEST_P (HostedPlugin, ShowsTheParametersLatencyAndBusesAHostExpects)
{
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << "could not load " << GetParam().path;
    auto& plugin = *l.instance;

    EXPECT_EQ (plugin.getName(), "Velmora Quellspan");

    const std::vector<std::pair<const char*, const char*>> expected {
        { "sensitivity", "Sensitivity" }, { "depth", "Depth" }, { "attack", "Attack" }, { "release", "Release" },
        { "autoSensitivity", "Auto Sensitivity" }, { "autoRelease", "Auto Release" },
        { "activeRangeLow", "Active Range Low" }, { "activeRangeHigh", "Active Range High" }, { "mix", "Mix" },
        { "stereoSidechainMode", "Sidechain Mode" }, { "outputGainDb", "Output Gain" }, { "listen", "Listen" },
    };

    // VST3 hosts see ours first and in order (hosts may add their own, such as a bypass or LV2's
    // enable port, after them). LV2 has no parameter
    // order: hosts know each one by a URI ending in our ID, and JUCE's host sorts them by that URI.
    const auto& params = plugin.getParameters();
    ASSERT_GE (params.size(), (int) expected.size());
    const bool isLv2 = juce::String (GetParam().name) == "LV2";
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto* param = isLv2 ? findByIdSuffix (params, expected[i].first) : params[(int) i];
        ASSERT_NE (param, nullptr) << expected[i].first;
        EXPECT_EQ (param->getName (100), expected[i].second) << GetParam().name << " parameter " << i;
    }

    ASSERT_TRUE (setSidechain (plugin, true));
    plugin.prepareToPlay (qsp::test::host::sampleRate, 512);

    // LV2 reports latency through an output port, which the plug-in writes while it runs.
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), 512);
    block.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
    EXPECT_EQ (plugin.getLatencySamples(), 1024);
    EXPECT_EQ (plugin.getBusCount (true), 2);
    EXPECT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (plugin.getChannelCountOfBus (false, 0), 2);
    EXPECT_EQ (plugin.getChannelCountOfBus (true, 1), 2);
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 4);
    plugin.releaseResources();
}

// The frame keeps its length in time, so the latency a host compensates is one frame at the rate it
// prepares with: 1024 samples up to 64 kHz, twice that up to 128 kHz, four times up to 256 kHz.
TEST_P (HostedPlugin, ReportsTheFrameOfEachSampleRateAsLatency)
{
    auto loaded = load (GetParam());
    ASSERT_NE (loaded.instance, nullptr) << GetParam().path;
    auto& plugin = *loaded.instance;
    ASSERT_TRUE (setSidechain (plugin, true));

    for (const auto& [rate, latency] : { std::pair { 96000.0, 2048 }, std::pair { 192000.0, 4096 },
                                         std::pair { 44100.0, 1024 }, std::pair { 88200.0, 2048 } })
    {
        SCOPED_TRACE (rate);
        plugin.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), 512);
        block.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (block, midi); // LV2 writes its latency port while it runs
        EXPECT_EQ (plugin.getLatencySamples(), latency);
        plugin.releaseResources();
    }
}

// The listen switch is saved with the session: "Removed" comes back in a new instance, which until then
// plays the output. JUCE's LV2 host keeps its own port values apart from the parameters it sets, so the
// LV2 goes through a host that drives its ports (Lv2PortsTest).
TEST_P (HostedPlugin, SessionSavedWhileListeningToTheRemovedPartRestoresIt)
{
    if (juce::String (GetParam().name) == "LV2")
        GTEST_SKIP() << "covered through the LV2's ports by lilv_host_tests";

    const auto listenOf = [] (juce::AudioPluginInstance& plugin) { return plugin.getParameters()[11]; };
    auto saving = load (GetParam());
    ASSERT_NE (saving.instance, nullptr) << GetParam().path;
    auto* listen = listenOf (*saving.instance);
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->getText (listen->getValue(), 100), "Output");
    listen->setValueNotifyingHost (1.0f);

    // An LV2 host hands parameter changes to the plug-in's ports when it next runs it.
    saving.instance->prepareToPlay (qsp::test::host::sampleRate, 512);
    juce::AudioBuffer<float> block (saving.instance->getTotalNumInputChannels(), 512);
    block.clear();
    juce::MidiBuffer midi;
    saving.instance->processBlock (block, midi);
    saving.instance->releaseResources();
    juce::MemoryBlock session;
    saving.instance->getStateInformation (session);

    auto restoring = load (GetParam());
    ASSERT_NE (restoring.instance, nullptr);
    auto* restored = listenOf (*restoring.instance);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getText (restored->getValue(), 100), "Output");
    restoring.instance->setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (restored->getText (restored->getValue(), 100), "Removed");
}

TEST_P (HostedPlugin, IsListedWithTheDynamicsProcessors)
{
    const std::map<juce::String, juce::String> expected { { "VST3", "Fx|Dynamics" }, { "LV2", "Compressor Plugin" } };

    const auto format = GetParam().create();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, GetParam().path);
    ASSERT_EQ (found.size(), 1) << GetParam().path;
    EXPECT_EQ (found[0]->category, expected.at (GetParam().name));
}

TEST_P (HostedPlugin, AudioEqualsTheCoreProcessorWithTheSidechainOnAndOff)
{
    const auto material = qsp::test::host::makeMaterial();

    for (const bool sidechain : { true, false })
    {
        for (const int blockSize : { 64, 512 })
        {
            auto l = load (GetParam());
            ASSERT_NE (l.instance, nullptr);
            ASSERT_TRUE (setSidechain (*l.instance, sidechain)) << "sidechain " << sidechain;

            const auto expected = referenceOutput (blockSize, sidechain);
            ASSERT_EQ (expected.size(), 2 * qsp::test::host::length);
            const auto actual = processBlocks (*l.instance, blockSize, sidechain, material);
            ASSERT_EQ (actual.size(), expected.size());

            const auto d = qsp::test::maxDifference (actual, expected);
            EXPECT_LE (d.worst, 1.0e-6f) << GetParam().name << ", sidechain " << sidechain << ", block " << blockSize
                                         << ": " << qsp::test::describe (d, actual, expected);

            // The sidechain really ducks: the output differs from the undisturbed delayed input.
            if (sidechain)
            {
                EXPECT_GT (qsp::test::maxDifference (actual, referenceOutput (blockSize, false)).worst, 0.01f);
            }
        }
    }
}

/** Feeds a hosted instance noise on both buses from its own thread, as a host's audio thread does. */
class AudioThread : public juce::Thread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : juce::Thread ("host audio"), plugin (p) {}

    void run() override
    {
        juce::AudioBuffer<float> buffer (plugin.getTotalNumInputChannels(), 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! threadShouldExit())
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);
            plugin.processBlock (buffer, midi);
            ++blocks;
            sleep (1);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<int> blocks { 0 };
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

TEST_P (HostedPlugin, OpensAndClosesItsWindowWhileAudioRuns)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (ctest runs this binary under xvfb-run)";

    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr);
    auto& plugin = *l.instance;
    ASSERT_TRUE (setSidechain (plugin, true));
    ASSERT_TRUE (plugin.hasEditor());
    plugin.prepareToPlay (qsp::test::host::sampleRate, 256);

    AudioThread audio (plugin);
    audio.startThread();

    const auto openAndClose = [&plugin]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150); // timers tick, the window paints
        const auto size = editor->getBounds();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return size.getWidth() == 840 && size.getHeight() == 592;
    };

    ASSERT_TRUE (openAndClose()) << GetParam().name << ": no editor of 840 x 592";
    const auto heapBefore = heapInUse();
    for (int round = 1; round < 20; ++round)
        ASSERT_TRUE (openAndClose()) << GetParam().name << ", round " << round;
    const auto heapAfter = heapInUse();

    audio.stopThread (2000);
    EXPECT_GT (audio.blocks.load(), 20) << "the audio thread ran while the windows opened and closed";
    plugin.releaseResources();

    // Each open window costs megabytes (images, fonts, the peer); what stays after 19 more rounds is no leak.
    EXPECT_LT (heapAfter, heapBefore + (size_t) 2 * 1024 * 1024)
        << GetParam().name << ": heap grew from " << heapBefore << " to " << heapAfter << " bytes";
}

/** The process's timer descriptors, each with the expirations it holds unread. */
std::map<std::string, long> timerDescriptors()
{
    std::map<std::string, long> timers;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        std::error_code ignored;
        if (std::filesystem::read_symlink (entry.path(), ignored) != "anon_inode:[timerfd]")
            continue;

        const auto fd = entry.path().filename().string();
        std::ifstream info ("/proc/self/fdinfo/" + fd);
        for (std::string line; std::getline (info, line);)
            if (line.rfind ("ticks:", 0) == 0)
                timers[fd] = std::stol (line.substr (6));
    }
    return timers;
}

TEST_P (HostedPlugin, ItsWindowTicksInTheHostsEventLoopAndLeavesNoTimerBehind)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (ctest runs this binary under xvfb-run)";

    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto before = timerDescriptors();
    {
        auto l = load (GetParam());
        ASSERT_NE (l.instance, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (l.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pump (400);

        // The plug-in's one tick: read as it expires (a dozen ticks have passed), not piling up unread.
        auto added = timerDescriptors();
        for (const auto& [fd, ticks] : before)
            added.erase (fd);
        ASSERT_EQ (added.size(), 1u) << GetParam().name;
        EXPECT_LE (added.begin()->second, 2) << GetParam().name << ": nobody reads the tick";

        editor.reset();
        l.instance.reset();
    }
    pump (100);
    EXPECT_EQ (timerDescriptors().size(), before.size()) << GetParam().name << ": the tick's descriptor stayed open";
}

/** A saved state block around the document text, as the plug-in writes it. */
juce::MemoryBlock stateBlock (const std::string& text)
{
    return qsp::test::blockAroundBytes (text);
}

std::string depth12Mix50 (const std::string& treeAttributes)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <VelmoraQuellspanState version="4"><PARAMETERS)" + treeAttributes
         + R"(><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/></PARAMETERS></VelmoraQuellspanState>)";
}

/** The LV2 state a host keeps (Turtle text) with the plug-in's base64 state string replaced. */
juce::String withStateString (const juce::String& hostState, const juce::String& replacement)
{
    const auto key = hostState.indexOf (QSP_LV2_URI ":StateString");
    const auto open = hostState.indexOfChar (key, '"');
    const auto close = hostState.indexOfChar (open + 1, '"');
    if (key < 0 || open < 0 || close < 0)
        return {};
    return hostState.substring (0, open + 1) + replacement + hostState.substring (close);
}

std::vector<float> hostedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (const auto* id : { "sensitivity", "depth", "attack", "release", "autoSensitivity", "autoRelease",
                            "activeRangeLow", "activeRangeHigh", "mix", "stereoSidechainMode", "outputGainDb", "listen" })
        if (const auto* param = findByIdSuffix (plugin.getParameters(), id))
            values.push_back (param->getValue());
    return values;
}

void restoreHostState (juce::AudioPluginInstance& plugin, const juce::String& hostState)
{
    plugin.setStateInformation (hostState.toRawUTF8(), (int) hostState.getNumBytesAsUTF8());
}

TEST (HostedLv2State, HostileStatesReachThePluginAndLeaveItAndTheHostWell)
{
    const Format lv2 = formats()[1];
    auto reference = load (lv2);
    ASSERT_NE (reference.instance, nullptr);
    juce::MemoryBlock saved;
    reference.instance->getStateInformation (saved);
    const auto hostState = saved.toString();
    ASSERT_TRUE (hostState.contains (QSP_LV2_URI ":StateString")) << hostState;

    // The values a good depth 12, mix 50 state gives, for the cases that load.
    restoreHostState (*reference.instance, withStateString (hostState, stateBlock (depth12Mix50 ("")).toBase64Encoding()));
    const auto loadedValues = hostedValues (*reference.instance);

    const auto data = hostState.fromFirstOccurrenceOf (QSP_LV2_URI ":StateString", false, false)
                          .fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false)
                          .fromFirstOccurrenceOf (".", false, false);

    struct Case { const char* name; juce::String stateString; bool loads; };
    const std::vector<Case> cases {
        { "size prefix -1", "-1." + data, false },
        { "size prefix 4294967295", "4294967295." + data, false },
        { "size prefix beyond the text", "100000000." + data, false },
        { "raw control character in the state", stateBlock (depth12Mix50 (" velmoraPresetName=\"a\x1b" "b\"")).toBase64Encoding(), true },
        { "binary attribute with size prefix -1", stateBlock (depth12Mix50 (R"( base64:x="-1.AAAA")")).toBase64Encoding(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto l = load (lv2);
        ASSERT_NE (l.instance, nullptr);
        auto& plugin = *l.instance;
        const auto before = hostedValues (plugin);
        ASSERT_EQ (before.size(), 12u);

        const auto hostile = withStateString (hostState, c.stateString);
        ASSERT_TRUE (hostile.isNotEmpty());
        restoreHostState (plugin, hostile);

        EXPECT_EQ (hostedValues (plugin), c.loads ? loadedValues : before);

        // What the host saves next restores into another instance: nothing is lost on a project reload.
        juce::MemoryBlock next;
        plugin.getStateInformation (next);
        auto reloaded = load (lv2);
        ASSERT_NE (reloaded.instance, nullptr);
        restoreHostState (*reloaded.instance, next.toString());
        EXPECT_EQ (hostedValues (*reloaded.instance), hostedValues (plugin));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/** The installed product, not only the build tree: a bundle that a package or the archive installed
    loads beside the build tree's bundle and renders sample for sample the same audio. The packaging
    stage of scripts/test.sh runs this suite (CTest leaves it out) with QSP_INSTALLED_VST3 and
    QSP_INSTALLED_LV2 naming the installed bundles. */
class InstalledBundle : public ::testing::TestWithParam<Format> {};

TEST_P (InstalledBundle, RendersSampleForSampleAsTheBuildTreeBundle)
{
    const auto variable = juce::String ("QSP_INSTALLED_") + GetParam().name;
    const auto* installedPath = std::getenv (variable.toRawUTF8());
    ASSERT_NE (installedPath, nullptr) << "set " << variable << " to the installed bundle";
    ASSERT_TRUE (juce::File (installedPath).isDirectory()) << installedPath;
    ASSERT_NE (juce::File (installedPath), juce::File (GetParam().path)) << "the installed bundle is the build tree's";

    Format installedFormat = GetParam();
    installedFormat.path = installedPath;
    auto built = load (GetParam());
    auto installed = load (installedFormat);
    ASSERT_NE (built.instance, nullptr) << GetParam().path;
    ASSERT_NE (installed.instance, nullptr) << installedPath;
    EXPECT_EQ (installed.instance->getName(), built.instance->getName());
    EXPECT_EQ (installed.instance->getParameters().size(), built.instance->getParameters().size());

    const auto material = qsp::test::host::makeMaterial();
    for (const bool sidechain : { true, false })
    {
        ASSERT_TRUE (setSidechain (*built.instance, sidechain));
        ASSERT_TRUE (setSidechain (*installed.instance, sidechain));
        const auto expected = processBlocks (*built.instance, 512, sidechain, material);
        const auto actual = processBlocks (*installed.instance, 512, sidechain, material);
        ASSERT_EQ (actual.size(), expected.size());
        const auto d = qsp::test::maxDifference (actual, expected);
        EXPECT_EQ (d.worst, 0.0f) << GetParam().name << ", sidechain " << sidechain << ": "
                                  << qsp::test::describe (d, actual, expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, InstalledBundle, ::testing::ValuesIn (formats()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
