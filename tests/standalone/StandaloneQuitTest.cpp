// The built standalone app under a private X server, as a desktop session, a service manager or a closing
// terminal ends it: on SIGTERM, SIGINT or SIGHUP it must quit through its normal shutdown (exit status 0)
// and save its settings.
#include "parameters/ParameterTable.h"
#include "platform/ProductInfo.h"
#include "ChildProcesses.h"
#include "SavedSettings.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using namespace qsp::test::host;
using namespace qsp::test::standalone;

juce::File settingsFileIn (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (QSP::productName) + ".settings");
}

struct QuitCase
{
    int signalNumber;
    const char* name;
};

class StandaloneQuit : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P (StandaloneQuit, QuitsCleanlyAndSavesTheSettings)
{
    const auto scratch = juce::File::createTempFile ("").getSiblingFile ("quellspan-standalone-" + juce::Uuid().toString());
    ASSERT_TRUE (scratch.createDirectory());
    const auto home = scratch.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    writeSettingsWithDepth (settingsFileIn (home), 12.0);

    const VirtualDisplay display (scratch.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();

    const auto appLog = scratch.getChildFile ("app.log");
    Child app ({ QSP_STANDALONE_APP },
               environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                  "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                                  "DISPLAY=" + display.display().toStdString() }),
               appLog);
    ASSERT_TRUE (app.started());

    // Both handlers are installed together once the app is up. SIGINT cannot tell: JUCE's message loop
    // catches it from the start.
    waitUntilAppIsUp (app);
    ASSERT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
    ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "no SIGTERM handler after 60 s";

    ASSERT_TRUE (quitsCleanlyOn (app, GetParam().signalNumber, appLog)) << GetParam().name;

    const auto saved = savedPluginState (settingsFileIn (home));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr) << settingsFileIn (home).loadFileAsString();
    EXPECT_EQ (xml->getTagName(), "VelmoraQuellspanState") << "the app did not save its state on quitting";

    const auto tree = QSP::StateBlock::read (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumChildren(), QSP::Params::numParameters);
    const auto depth = tree.getChildWithProperty ("id", QSP::Params::ID::depth);
    EXPECT_DOUBLE_EQ ((double) depth.getProperty ("value"), 12.0);

    scratch.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneQuit,
                          ::testing::Values (QuitCase { SIGTERM, "SIGTERM" }, QuitCase { SIGINT, "SIGINT" },
                                            QuitCase { SIGHUP, "SIGHUP" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
