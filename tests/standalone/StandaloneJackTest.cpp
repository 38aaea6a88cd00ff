// The built standalone app on a private JACK server (the dummy driver, no sound card): started with settings
// that select JACK it registers its four inputs and two outputs as ports, whatever the number of ports the
// server's "system" client has, labelled for patchbays; a sidechain fed into its third and fourth input by
// another client ducks what it gets on the first two, and quitting removes its ports and leaves the server
// running. Without a server it still starts and quits cleanly. A server killed and started again, or one
// started after the app, gets the app back: its ports, its connections, the ducking. When the X server
// goes, the app says why it ends and keeps its settings.
#include "ChildProcesses.h"
#include "platform/ProductInfo.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>

namespace
{
using namespace qsp::test::host;

const std::string clientName = QSP::productName;
const std::vector<std::string> appPorts { "in_1", "in_2", "in_3", "in_4", "out_1", "out_2" };
const std::vector<std::string> appPortLabels { "Main L", "Main R", "Sidechain L", "Sidechain R", "Out L", "Out R" };

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/** Waits for a condition, checking every 100 ms, at most for the time given; true once it holds. */
template <typename Condition>
bool waitFor (std::chrono::milliseconds limit, Condition&& condition)
{
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for (100ms))
        if (condition())
            return true;
    return condition();
}

std::string jackdPath()
{
    for (const auto* dir : { "/usr/bin", "/usr/local/bin" })
        if (juce::File (dir).getChildFile ("jackd").existsAsFile())
            return std::string (dir) + "/jackd";
    return {};
}

/** A scratch folder with a home inside, removed afterwards. */
struct Scratch
{
    Scratch() { home.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("quellspan-jack-" + juce::Uuid().toString());
    const juce::File home = folder.getChildFile ("home");
};

/** The app's settings file selecting JACK ("system" as the client its ports connect to at first) with all
    four inputs, and the input not muted (the app mutes it by default against feedback). */
void writeJackSettings (const juce::File& home)
{
    juce::XmlElement properties ("PROPERTIES");
    auto* audio = properties.createNewChildElement ("VALUE");
    audio->setAttribute ("name", "audioSetup");
    auto* setup = audio->createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "JACK");
    setup->setAttribute ("audioOutputDeviceName", "system");
    setup->setAttribute ("audioInputDeviceName", "system");
    setup->setAttribute ("audioDeviceRate", 48000);
    setup->setAttribute ("audioDeviceBufferSize", 512);
    setup->setAttribute ("audioDeviceInChans", "1111");
    setup->setAttribute ("audioDeviceOutChans", "11");
    auto* mute = properties.createNewChildElement ("VALUE");
    mute->setAttribute ("name", "shouldMuteInput");
    mute->setAttribute ("val", "0");

    const auto file = home.getChildFile (".config").getChildFile (clientName + ".settings");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (properties.writeTo (file));
}

/** A JACK client of the test: plays a tone (1 kHz unless given) into the app's main inputs and, when asked,
    the same tone louder into its sidechain inputs, and measures the level of what comes back from the app's
    outputs. */
class Probe
{
public:
    explicit Probe (double toneHz = 1000.0) : frequency (toneHz)
    {
        client = jack_client_open ("quellspan-probe", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;

        for (const auto* name : { "main_l", "main_r", "sc_l", "sc_r" })
            outs.push_back (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        for (const auto* name : { "rec_l", "rec_r" })
            ins.push_back (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

        sampleRate = (double) jack_get_sample_rate (client);
        jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<Probe*> (self)->process (n); }, this);
        active = jack_activate (client) == 0;
    }

    ~Probe()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool ready() const { return active; }
    jack_client_t* get() const { return client; }

    /** The app's ports that exist now, by short name. */
    std::vector<std::string> appPortsPresent() const
    {
        std::vector<std::string> present;
        if (const char** ports = jack_get_ports (client, ("^" + clientName + ":").c_str(), nullptr, 0))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                present.push_back (std::string (*p).substr (clientName.size() + 1));
            jack_free (ports);
        }
        std::sort (present.begin(), present.end());
        return present;
    }

    /** The aliases of one of the app's ports. */
    std::vector<std::string> aliasesOf (const std::string& port) const
    {
        std::vector<std::string> aliases;
        if (auto* p = jack_port_by_name (client, (clientName + ":" + port).c_str()))
        {
            std::vector<char> first ((size_t) jack_port_name_size()), second ((size_t) jack_port_name_size());
            char* const buffers[2] { first.data(), second.data() };
            for (int i = 0; i < jack_port_get_aliases (p, buffers); ++i)
                aliases.emplace_back (buffers[i]);
        }
        return aliases;
    }

    /** True when each of the probe's ports is connected to the app's port it plays into or records. */
    bool connectedToApp() const
    {
        const std::vector<std::pair<jack_port_t*, const char*>> pairs {
            { outs[0], "in_1" }, { outs[1], "in_2" }, { outs[2], "in_3" }, { outs[3], "in_4" },
            { ins[0], "out_1" }, { ins[1], "out_2" },
        };
        return std::all_of (pairs.begin(), pairs.end(), [] (const auto& p)
                            { return jack_port_connected_to (p.first, (clientName + ":" + p.second).c_str()) != 0; });
    }

    bool connectToApp()
    {
        const auto app = [] (const char* port) { return clientName + ":" + port; };
        const auto own = [this] (jack_port_t* port) { return std::string (jack_port_name (port)); };
        const std::vector<std::pair<std::string, std::string>> connections {
            { own (outs[0]), app ("in_1") }, { own (outs[1]), app ("in_2") },
            { own (outs[2]), app ("in_3") }, { own (outs[3]), app ("in_4") },
            { app ("out_1"), own (ins[0]) }, { app ("out_2"), own (ins[1]) },
        };
        // The app registers its ports before it activates its client, and JACK refuses to connect the ports
        // of an inactive client: each connection is tried again for a while.
        return std::all_of (connections.begin(), connections.end(), [this] (const auto& c)
        {
            for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for (50ms))
                if (const auto result = jack_connect (client, c.first.c_str(), c.second.c_str());
                    result == 0 || result == EEXIST || Clock::now() >= deadline)
                    return result == 0 || result == EEXIST;
        });
    }

    void setSidechain (bool on) { sidechainOn.store (on); }

    /** The RMS level of the app's left and right output over the time given, after settling first. */
    double outputRms (std::chrono::milliseconds settle, std::chrono::milliseconds measure)
    {
        std::this_thread::sleep_for (settle);
        const auto start = blocks.load();
        double sum = 0.0;
        int n = 0;
        for (const auto deadline = Clock::now() + measure; Clock::now() < deadline; std::this_thread::sleep_for (5ms))
        {
            sum += lastBlockMeanSquare.load();
            ++n;
        }
        return blocks.load() > start && n > 0 ? std::sqrt (sum / n) : -1.0;
    }

private:
    int process (jack_nframes_t frames)
    {
        const bool sidechain = sidechainOn.load();
        std::array<float*, 4> out {};
        for (size_t c = 0; c < 4; ++c)
            out[c] = static_cast<float*> (jack_port_get_buffer (outs[c], frames));

        double meanSquare = 0.0;
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto tone = (float) std::sin (phase);
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate,
                               2.0 * juce::MathConstants<double>::pi);
            out[0][i] = out[1][i] = 0.25f * tone;
            out[2][i] = out[3][i] = sidechain ? 0.5f * tone : 0.0f;
        }

        for (auto* port : ins)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                meanSquare += (double) in[i] * in[i];
        }

        lastBlockMeanSquare.store (meanSquare / (2.0 * frames));
        blocks.fetch_add (1);
        return 0;
    }

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outs, ins;
    const double frequency;
    double sampleRate = 48000.0, phase = 0.0;
    bool active = false;
    std::atomic<bool> sidechainOn { false };
    std::atomic<double> lastBlockMeanSquare { 0.0 };
    std::atomic<int> blocks { 0 };
};

/** A JACK server of its own with the dummy driver (runs in real time without a sound card), its "system"
    client with the number of capture and playback ports given (the dummy driver's own two unless given). */
class JackServer
{
public:
    JackServer (const std::string& serverName, const juce::File& log, int capturePorts = 0, int playbackPorts = 0)
        : name (serverName),
          process (arguments (serverName, capturePorts, playbackPorts),
                   environmentWith ({ "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_AUDIO_RESERVATION=1" }), log)
    {
    }

    /** Ends the server as a crash or the OOM killer would: no goodbye to its clients. */
    void kill()
    {
        ::kill (process.id(), SIGKILL);
        process.waitFor (10s);
    }

    /** Waits for the server to accept clients. */
    bool waitUntilReady (std::chrono::seconds limit)
    {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline && process.running(); std::this_thread::sleep_for (100ms))
        {
            if (auto* client = jack_client_open ("quellspan-wait", JackNoStartServer, nullptr))
            {
                jack_client_close (client);
                return true;
            }
        }
        return false;
    }

    bool running() { return process.running(); }

    const std::string name;

private:
    static std::vector<std::string> arguments (const std::string& serverName, int capturePorts, int playbackPorts)
    {
        std::vector<std::string> args { jackdPath(), "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" };
        if (capturePorts > 0)
            args.insert (args.end(), { "-C", std::to_string (capturePorts) });
        if (playbackPorts > 0)
            args.insert (args.end(), { "-P", std::to_string (playbackPorts) });
        return args;
    }

    Child process;
};

/** The titles of the top-level windows on a display (there is no window manager to reparent them). */
std::vector<std::string> windowTitles (const juce::String& displayName)
{
    std::vector<std::string> titles;
    auto* display = XOpenDisplay (displayName.toRawUTF8());
    if (display == nullptr)
        return titles;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            // JUCE writes the title as UTF8_STRING, which XFetchName does not read.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                titles.emplace_back (reinterpret_cast<const char*> (name.value), name.nitems);
                XFree (name.value);
            }
        }
        XFree (children);
    }
    XCloseDisplay (display);
    return titles;
}

bool anyTitleContains (const juce::String& displayName, const std::string& text)
{
    const auto titles = windowTitles (displayName);
    return std::any_of (titles.begin(), titles.end(), [&] (const std::string& t) { return t.find (text) != std::string::npos; });
}

bool logContains (const juce::File& log, const char* text)
{
    return log.loadFileAsString().contains (text);
}

/** The reduction in dB of the main tone when the louder one plays on the sidechain, measured by the probe
    (already connected to the app). */
double measuredReduction (Probe& probe)
{
    probe.setSidechain (false);
    const auto unducked = probe.outputRms (1500ms, 1000ms);
    probe.setSidechain (true);
    const auto ducked = probe.outputRms (1500ms, 1000ms);
    const auto reductionDb = unducked > 0.0 && ducked > 0.0 ? decibels (unducked / ducked) : -1.0;
    ::testing::Test::RecordProperty ("reduction_db", juce::String (reductionDb, 1).toStdString());
    return reductionDb;
}

class StandaloneJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (jackdPath().empty()) << "jackd is missing (scripts/setup.sh installs jackd2)";
        // Every JACK client of this process and the app talk to this server only.
        serverName = "qsp18-" + std::to_string (::getpid());
        ::setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    std::vector<std::string> appEnvironment (const juce::File& home, const VirtualDisplay& display) const
    {
        return environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                  "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                                  "DISPLAY=" + display.display().toStdString(),
                                  "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_START_SERVER=1" });
    }

    /** Waits at most a minute for the app's six ports, and only those, to be there. */
    static ::testing::AssertionResult hasExactlyItsPorts (Child& app, const Probe& probe, const juce::File& appLog)
    {
        auto expected = appPorts;
        std::sort (expected.begin(), expected.end());
        if (waitFor (60s, [&] { return ! app.running() || probe.appPortsPresent() == expected; }) && app.running())
            return ::testing::AssertionSuccess();

        std::string present;
        for (const auto& p : probe.appPortsPresent())
            present += p + " ";
        return ::testing::AssertionFailure() << "the app's ports: " << present << "\n" << appLog.loadFileAsString();
    }

    std::string serverName;
};

// With the default settings the 100 Hz main tone comes out about 23.5 dB down under the louder sidechain.
constexpr double expectedReductionDb = 23.5, reductionToleranceDb = 3.0;

TEST_F (StandaloneJack, RegistersItsPortsDucksBySidechainAndLeavesTheServerOnQuit)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    JackServer server (serverName, scratch.folder.getChildFile ("jackd.log"));
    ASSERT_TRUE (server.waitUntilReady (20s)) << scratch.folder.getChildFile ("jackd.log").loadFileAsString();

    Probe probe;
    ASSERT_TRUE (probe.ready());

    const VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());

    auto expectedPorts = appPorts;
    std::sort (expectedPorts.begin(), expectedPorts.end());
    for (const auto deadline = Clock::now() + 60s; app.running() && Clock::now() < deadline && probe.appPortsPresent() != expectedPorts;)
        std::this_thread::sleep_for (100ms);
    ASSERT_EQ (probe.appPortsPresent(), expectedPorts) << appLog.loadFileAsString();

    ASSERT_TRUE (probe.connectToApp());

    // The main tone alone passes at its level (0.25 peak, about 0.177 RMS); with the louder tone on the
    // sidechain the same bins are turned down by the depth (24 dB by default).
    const auto unducked = probe.outputRms (1500ms, 1000ms);
    EXPECT_NEAR (unducked, 0.25 / std::sqrt (2.0), 0.03) << "the main inputs do not reach the outputs";

    probe.setSidechain (true);
    const auto ducked = probe.outputRms (1500ms, 1000ms);
    EXPECT_GT (unducked, 0.0);
    EXPECT_LT (ducked, unducked * std::pow (10.0, -12.0 / 20.0))
        << "no ducking from the sidechain ports: " << unducked << " then " << ducked;

    ASSERT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));

    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline && ! probe.appPortsPresent().empty();)
        std::this_thread::sleep_for (50ms);
    EXPECT_TRUE (probe.appPortsPresent().empty()) << "ports left behind after quitting";
    EXPECT_TRUE (server.running()) << "the JACK server went down with the app";
    EXPECT_GT (probe.outputRms (0ms, 200ms), -1.0) << "the server stopped running clients";
}

TEST_F (StandaloneJack, WithoutAServerStartsAndQuitsCleanly)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    const VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    // No server of this name is running: the app must come up regardless (no device, or ALSA's).
    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());

    waitUntilAppIsUp (app);
    ASSERT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
    ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "not up after 60 s";

    EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
}

struct SystemPorts
{
    int capture, playback;
    const char* name;
};

class StandaloneJackSystemPorts : public StandaloneJack, public ::testing::WithParamInterface<SystemPorts>
{
};

// The app's ports are its own four inputs and two outputs whatever the server's "system" client has: with
// eight capture ports it used to register eight inputs and lose its sidechain.
TEST_P (StandaloneJackSystemPorts, KeepsItsFourInputsAndTwoOutputsAndDucksBySidechain)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    const auto serverLog = scratch.folder.getChildFile ("jackd.log");
    JackServer server (serverName, serverLog, GetParam().capture, GetParam().playback);
    ASSERT_TRUE (server.waitUntilReady (20s)) << serverLog.loadFileAsString();

    Probe probe (100.0);
    ASSERT_TRUE (probe.ready());

    const VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (hasExactlyItsPorts (app, probe, appLog));

    for (size_t i = 0; i < appPorts.size(); ++i)
        EXPECT_EQ (probe.aliasesOf (appPorts[i]), std::vector<std::string> { appPortLabels[i] }) << appPorts[i];

    ASSERT_TRUE (probe.connectToApp());
    EXPECT_NEAR (measuredReduction (probe), expectedReductionDb, reductionToleranceDb);

    EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
}

INSTANTIATE_TEST_SUITE_P (SystemClients, StandaloneJackSystemPorts,
                          ::testing::Values (SystemPorts { 2, 2, "TwoCaptureTwoPlayback" },
                                             SystemPorts { 8, 8, "EightCaptureEightPlayback" },
                                             SystemPorts { 6, 2, "SixCaptureTwoPlayback" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (StandaloneJack, ComesBackWithItsConnectionsAfterTheServerIsKilledAndStartedAgain)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    std::optional<JackServer> server;
    server.emplace (serverName, scratch.folder.getChildFile ("jackd-1.log"), 8, 8);
    ASSERT_TRUE (server->waitUntilReady (20s));

    const VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());

    {
        Probe probe (100.0);
        ASSERT_TRUE (probe.ready());
        ASSERT_TRUE (hasExactlyItsPorts (app, probe, appLog));
        ASSERT_TRUE (probe.connectToApp());
        EXPECT_NEAR (measuredReduction (probe), expectedReductionDb, reductionToleranceDb);
        // Long enough for the app to have seen the connections settle.
        std::this_thread::sleep_for (1s);
        server->kill();
    }

    EXPECT_TRUE (waitFor (15s, [&] { return logContains (appLog, "The JACK server went away"); }))
        << "the app did not say the server went away:\n" << appLog.loadFileAsString();
    EXPECT_TRUE (waitFor (10s, [&] { return anyTitleContains (display.display(), "JACK: reconnecting"); }))
        << "the window does not say the app is reconnecting";
    ASSERT_TRUE (app.running()) << appLog.loadFileAsString();

    const auto secondServerLog = scratch.folder.getChildFile ("jackd-2.log");
    server.emplace (serverName, secondServerLog, 8, 8);
    ASSERT_TRUE (server->waitUntilReady (20s)) << secondServerLog.loadFileAsString();

    // The same client with the same ports as before the restart: the app connects them as they were.
    Probe probe (100.0);
    ASSERT_TRUE (probe.ready());
    ASSERT_TRUE (hasExactlyItsPorts (app, probe, appLog));
    EXPECT_TRUE (waitFor (20s, [&] { return probe.connectedToApp(); })) << "the connections were not made again";
    EXPECT_TRUE (waitFor (5s, [&] { return logContains (appLog, "connected to the JACK server again"); }))
        << appLog.loadFileAsString();
    EXPECT_TRUE (waitFor (5s, [&] { return ! anyTitleContains (display.display(), "reconnecting"); }));

    ASSERT_TRUE (probe.connectToApp());
    EXPECT_NEAR (measuredReduction (probe), expectedReductionDb, reductionToleranceDb);

    EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
}

TEST_F (StandaloneJack, ConnectsWhenTheServerStartsAfterIt)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    const VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());
    waitUntilAppIsUp (app);
    ASSERT_TRUE (app.running()) << appLog.loadFileAsString();
    EXPECT_TRUE (waitFor (10s, [&] { return logContains (appLog, "No JACK server is running"); }))
        << appLog.loadFileAsString();

    JackServer server (serverName, scratch.folder.getChildFile ("jackd.log"), 8, 8);
    ASSERT_TRUE (server.waitUntilReady (20s));

    Probe probe (100.0);
    ASSERT_TRUE (probe.ready());
    ASSERT_TRUE (hasExactlyItsPorts (app, probe, appLog));
    ASSERT_TRUE (probe.connectToApp());
    EXPECT_NEAR (measuredReduction (probe), expectedReductionDb, reductionToleranceDb);
    EXPECT_TRUE (waitFor (5s, [&] { return logContains (appLog, "connected to the JACK server again"); }))
        << appLog.loadFileAsString();

    EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
}

// Xlib ends a program whose X server connection breaks with status 1; the app used to go without a word
// and without saving its settings. It plays on JACK here so that its window keeps drawing.
TEST_F (StandaloneJack, SaysWhyAndSavesItsSettingsWhenTheXServerGoes)
{
    Scratch scratch;
    writeJackSettings (scratch.home);

    JackServer server (serverName, scratch.folder.getChildFile ("jackd.log"));
    ASSERT_TRUE (server.waitUntilReady (20s));

    Probe probe (100.0);
    ASSERT_TRUE (probe.ready());

    VirtualDisplay display (scratch.folder.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready());

    const auto appLog = scratch.folder.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP }, appEnvironment (scratch.home, display), appLog);
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (hasExactlyItsPorts (app, probe, appLog));
    waitUntilAppIsUp (app);

    // The app has read its settings; what is there when it ends, it wrote.
    const auto settings = scratch.home.getChildFile (".config").getChildFile (clientName + ".settings");
    ASSERT_TRUE (settings.deleteFile());

    display.stop();

    const auto status = app.waitFor (30s);
    ASSERT_TRUE (status.has_value()) << "still running 30 s after the X server went";
    ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << WTERMSIG (*status) << ":\n" << appLog.loadFileAsString();
    EXPECT_EQ (WEXITSTATUS (*status), 1);
    EXPECT_TRUE (logContains (appLog, "the connection to the X server")) << appLog.loadFileAsString();

    const auto saved = juce::parseXML (settings);
    ASSERT_NE (saved, nullptr) << "no settings written";
    EXPECT_NE (saved->toString().indexOf ("deviceType=\"JACK\""), -1) << saved->toString();
}
}
