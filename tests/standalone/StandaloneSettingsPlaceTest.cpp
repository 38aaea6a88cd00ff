// Where the built standalone app keeps its settings: in $XDG_CONFIG_HOME when that is set (reading those an
// earlier version saved in ~/.config), through a link in their place to the link's target, and, where they
// cannot be kept, nowhere: the user is told once why and nothing is left in the temporary folder.
#include "ChildProcesses.h"
#include "SavedSettings.h"
#include "parameters/ParameterTable.h"
#include "platform/ProductInfo.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace qsp::test::host;
using namespace qsp::test::standalone;

const juce::String settingsName = juce::String (QSP::productName) + ".settings";

bool isLink (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (auto at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;
    return count;
}

class StandaloneSettingsPlace : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = juce::File::createTempFile ("").getSiblingFile ("quellspan-place-" + juce::Uuid().toString());
        ASSERT_TRUE (scratch.createDirectory());
        display = std::make_unique<VirtualDisplay> (scratch.getChildFile ("xvfb.log"));
    }

    static void TearDownTestSuite()
    {
        display = nullptr;
        scratch.deleteRecursively();
    }

    void SetUp() override { startCase(); }

    /** A fresh home folder for the next case. */
    void startCase()
    {
        ASSERT_TRUE (display->ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();
        caseFolder = scratch.getChildFile (juce::Uuid().toString());
        home = caseFolder.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
    }

    /** Starts the app in `home` with XDG_CONFIG_HOME as given (HOME/.config when empty), waits until it is
        up and quits it with SIGTERM, expecting a clean quit. Returns what it wrote to stdout and stderr. */
    juce::String runAndQuit (const juce::String& configHome = {}, const juce::File& temporaryFolder = {})
    {
        const auto appLog = caseFolder.getChildFile ("app.log");
        const auto tmp = temporaryFolder == juce::File() ? caseFolder : temporaryFolder;
        Child app ({ QSP_STANDALONE_APP },
                   environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                      "XDG_CONFIG_HOME=" + (configHome.isEmpty() ? home.getChildFile (".config").getFullPathName() : configHome).toStdString(),
                                      "TMPDIR=" + tmp.getFullPathName().toStdString(),
                                      "DISPLAY=" + display->display().toStdString() }),
                   appLog);
        EXPECT_TRUE (app.started());

        waitUntilAppIsUp (app);
        EXPECT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
        EXPECT_TRUE (catchesSignal (app.id(), SIGTERM)) << "not up after 60 s";
        EXPECT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));
        return appLog.loadFileAsString();
    }

    static inline juce::File scratch;
    static inline std::unique_ptr<VirtualDisplay> display;
    juce::File caseFolder, home;
};

TEST_F (StandaloneSettingsPlace, ALinkInPlaceOfTheSettingsIsWrittenThrough)
{
    struct Case
    {
        const char* name;
        const char* linkTarget; // from the configuration folder
        const char* finalTarget; // from the home folder
        bool targetExists;
    };
    const std::vector<Case> cases {
        { "relative link to a file", "../dotfiles/quellspan.settings", "dotfiles/quellspan.settings", true },
        { "link to a link to a file", "../dotfiles/link.settings", "dotfiles/quellspan.settings", true },
        { "link to a file not saved yet", "../dotfiles/quellspan.settings", "dotfiles/quellspan.settings", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startCase();
        const auto dotfiles = home.getChildFile ("dotfiles");
        ASSERT_TRUE (dotfiles.createDirectory());
        const auto target = home.getChildFile (c.finalTarget);
        if (c.targetExists)
            writeSettingsWithDepth (target, 12.0);
        ASSERT_EQ (::symlink ("quellspan.settings", dotfiles.getChildFile ("link.settings").getFullPathName().toRawUTF8()), 0);

        const auto settings = home.getChildFile (".config").getChildFile (settingsName);
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink (c.linkTarget, settings.getFullPathName().toRawUTF8()), 0);

        runAndQuit();

        EXPECT_TRUE (isLink (settings)) << "the link was replaced by a file";
        EXPECT_FALSE (juce::File (settings.getFullPathName() + ".bad").exists());
        ASSERT_TRUE (target.existsAsFile()) << "the link's target got no settings";
        if (c.targetExists)
            EXPECT_DOUBLE_EQ (savedDepth (target), 12.0) << "the settings were not read through the link";
        else
            EXPECT_FALSE (std::isnan (savedDepth (target))) << target.loadFileAsString();
    }
}

TEST_F (StandaloneSettingsPlace, SettingsGoToXdgConfigHomeAndThoseKeptInDotConfigAreRead)
{
    // An absolute XDG_CONFIG_HOME: a first start takes the settings an earlier version saved in ~/.config
    // and saves them there, leaving the old file as it was; the next start reads its own.
    const auto configHome = home.getChildFile ("xdg-config");
    const auto earlier = home.getChildFile (".config").getChildFile (settingsName);
    writeSettingsWithDepth (earlier, 12.0);
    const auto earlierText = earlier.loadFileAsString();

    runAndQuit (configHome.getFullPathName());
    const auto settings = configHome.getChildFile (settingsName);
    EXPECT_DOUBLE_EQ (savedDepth (settings), 12.0) << settings.loadFileAsString();
    EXPECT_EQ (earlier.loadFileAsString(), earlierText);

    writeSettingsWithDepth (settings, 20.0);
    runAndQuit (configHome.getFullPathName());
    EXPECT_DOUBLE_EQ (savedDepth (settings), 20.0) << "its own settings come first";

    // A relative one is ignored: ~/.config is used.
    startCase();
    runAndQuit ("relative/config");
    EXPECT_FALSE (std::isnan (savedDepth (home.getChildFile (".config").getChildFile (settingsName))));
    EXPECT_FALSE (home.getChildFile ("relative").exists());
}

TEST_F (StandaloneSettingsPlace, SettingsThatCannotBeKeptAreSaidSoOnceAndLeaveNothingBehind)
{
    // Each arranges a case in the home folder and returns the configuration folder it gives the app.
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& home)> arrange;
    };
    std::vector<Case> cases {
        { "configuration folder below a file", [] (const juce::File& h)
          {
              EXPECT_TRUE (h.getChildFile ("file").replaceWithText ("not a folder"));
              return h.getChildFile ("file").getChildFile ("config");
          } },
        { "bad file that cannot be moved aside", [] (const juce::File& h)
          {
              // A FIFO is refused; its ".bad" name is taken by a folder that is not empty.
              const auto config = h.getChildFile ("config");
              EXPECT_TRUE (config.getChildFile (settingsName + ".bad").getChildFile ("kept").create().wasOk());
              EXPECT_EQ (::mkfifo (config.getChildFile (settingsName).getFullPathName().toRawUTF8(), 0644), 0);
              return config;
          } },
    };
    if (::geteuid() != 0) // permissions do not hold back root
        cases.push_back ({ "read-only configuration folder", [] (const juce::File& h)
                           {
                               const auto config = h.getChildFile ("config");
                               writeSettingsWithDepth (config.getChildFile (settingsName), 12.0);
                               EXPECT_EQ (::chmod (config.getFullPathName().toRawUTF8(), 0555), 0);
                               return config;
                           } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startCase();
        const auto config = c.arrange (home);
        const auto temporary = caseFolder.getChildFile ("tmp");
        ASSERT_TRUE (temporary.createDirectory());

        const auto log = runAndQuit (config.getFullPathName(), temporary);

        EXPECT_EQ (occurrences (log, "settings are not kept"), 1) << log;
        EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "left in the temporary folder: " << temporary.findChildFiles (juce::File::findFilesAndDirectories, false)[0].getFullPathName();
        ::chmod (config.getFullPathName().toRawUTF8(), 0755);
    }
}
} // namespace
