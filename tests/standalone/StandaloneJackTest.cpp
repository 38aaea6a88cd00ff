// The built standalone app on a private JACK server (the dummy driver, no sound card): started with settings
// that select JACK it registers its four inputs and two outputs as ports, a sidechain fed into its third and
// fourth input by another client ducks what it gets on the first two, and quitting removes its ports and
// leaves the server running. Without a server it still starts and quits cleanly.
#include "ChildProcesses.h"
#include "platform/ProductInfo.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>

namespace
{
using namespace qsp::test::host;

const std::string clientName = QSP::productName;
const std::vector<std::string> appPorts { "in_1", "in_2", "in_3", "in_4", "out_1", "out_2" };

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

/** A JACK client of the test: plays a 1 kHz tone into the app's main inputs and, when asked, a louder one
    into its sidechain inputs, and measures the level of what comes back from the app's outputs. */
class Probe
{
public:
    Probe()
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
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate,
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
    double sampleRate = 48000.0, phase = 0.0;
    bool active = false;
    std::atomic<bool> sidechainOn { false };
    std::atomic<double> lastBlockMeanSquare { 0.0 };
    std::atomic<int> blocks { 0 };
};

/** A JACK server of its own with the dummy driver (runs in real time without a sound card). */
class JackServer
{
public:
    JackServer (const std::string& serverName, const juce::File& log)
        : name (serverName),
          process ({ jackdPath(), "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" },
                   environmentWith ({ "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_AUDIO_RESERVATION=1" }), log)
    {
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
    Child process;
};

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

    std::string serverName;
};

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
}
