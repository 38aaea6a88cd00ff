// The standalone app's settings file is read like any file from outside: whatever is found in its place,
// the app starts within a bounded time with its defaults, keeps the bad file beside as "<name>.bad" and
// quits cleanly, saving fresh settings.
#include "ChildProcesses.h"
#include "platform/ProductInfo.h"
#include "standalone/SettingsFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace
{
using namespace qsp::test::host;

juce::File settingsFileIn (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (QSP::productName) + ".settings");
}

/** What the file system holds under a name, without following a link. */
mode_t typeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** Ten levels of entities, each ten of the one below: 10^10 bytes once expanded. */
juce::String billionLaughs()
{
    juce::String declarations = "<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        declarations << "<!ENTITY l" << i << " \""
                     << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    return "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [" + declarations
           + "]><PROPERTIES><VALUE name=\"x\" val=\"&l9;\"/></PROPERTIES>";
}

struct BadSettings
{
    const char* name;
    std::function<void (const juce::File& settings, const juce::File& scratch)> make;
};

void writeText (const juce::File& file, const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text)); }

std::vector<BadSettings> badSettings()
{
    return {
        { "FIFO", [] (const juce::File& f, const juce::File&) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "link to a FIFO", [] (const juce::File& f, const juce::File& scratch)
          {
              const auto fifo = scratch.getChildFile ("fifo");
              ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
              ASSERT_TRUE (fifo.createSymbolicLink (f, true));
          } },
        { "/dev/zero through a document type", [] (const juce::File& f, const juce::File&)
          { writeText (f, "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES><VALUE name=\"x\" val=\"&x;\"/></PROPERTIES>"); } },
        { "billion laughs", [] (const juce::File& f, const juce::File&) { writeText (f, billionLaughs()); } },
        { "a document type inside a value", [] (const juce::File& f, const juce::File&)
          {
              writeText (f, "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE d SYSTEM '/dev/zero'&gt;&lt;DEVICESETUP a='&amp;d;'/&gt;\"/></PROPERTIES>");
          } },
        { "100 MB file", [] (const juce::File& f, const juce::File&)
          {
              std::ofstream out (f.getFullPathName().toStdString(), std::ios::binary);
              out << "<PROPERTIES>";
              out.seekp (100 * 1024 * 1024);
              out << "</PROPERTIES>";
          } },
        { "truncated XML", [] (const juce::File& f, const juce::File&) { writeText (f, "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"filterState\" val=\"12.VkMy"); } },
        { "garbage", [] (const juce::File& f, const juce::File&) { writeText (f, juce::String::repeatedString ("\x01\x7f garbage ", 1000)); } },
    };
}

/** The file's content, or what a FIFO or link is, to compare before and after. */
juce::String identityOf (const juce::File& file)
{
    const auto type = typeOf (file);
    if (type == S_IFLNK)
        return "link to " + file.getLinkedTarget().getFullPathName();
    if (type == S_IFIFO)
        return "FIFO";
    if (type == S_IFREG)
        return juce::String (file.getSize()) + " bytes, starting " + file.loadFileAsString().substring (0, 40);
    return "nothing";
}

TEST (StandaloneSettingsFile, AnyBadFileGivesACleanStartAndIsKeptBeside)
{
    const auto scratch = juce::File::createTempFile ("").getSiblingFile ("quellspan-settings-" + juce::Uuid().toString());
    ASSERT_TRUE (scratch.createDirectory());

    const VirtualDisplay display (scratch.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();

    for (const auto& bad : badSettings())
    {
        SCOPED_TRACE (bad.name);
        const auto caseFolder = scratch.getChildFile (juce::Uuid().toString());
        const auto home = caseFolder.getChildFile ("home");
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        const auto settings = settingsFileIn (home);
        bad.make (settings, caseFolder);
        const auto before = identityOf (settings);

        const auto appLog = caseFolder.getChildFile ("app.log");
        Child app ({ QSP_STANDALONE_APP },
                   environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                      "DISPLAY=" + display.display().toStdString() }),
                   appLog);
        ASSERT_TRUE (app.started());

        waitUntilAppIsUp (app);
        ASSERT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
        ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "not up after 60 s";

        ASSERT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));

        const auto kept = QSP::SettingsFile::setAsideFile (settings);
        EXPECT_EQ (identityOf (kept), before) << "the bad file is kept beside, as it was";
        EXPECT_EQ (typeOf (settings), (mode_t) S_IFREG) << "fresh settings saved at quit";
        const auto saved = juce::parseXML (settings);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getTagName(), "PROPERTIES");
        EXPECT_NE (saved->getChildByAttribute ("name", "filterState"), nullptr) << saved->toString();

        caseFolder.deleteRecursively();
    }

    scratch.deleteRecursively();
}

TEST (StandaloneSettingsFile, AGoodFileIsReadAndAbsenceIsNoFault)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("app.settings");

    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::absent);

    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                              "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x &amp; y\"/>\n  </VALUE>\n"
                              "  <VALUE name=\"filterState\" val=\"12.VkMyIQ\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithData (good.toRawUTF8(), good.getNumBytesAsUTF8()));
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::readable);
    EXPECT_EQ (settings.loadFileAsString(), good);
    EXPECT_FALSE (QSP::SettingsFile::setAsideFile (settings).exists());

    ASSERT_TRUE (settings.replaceWithText ("<OTHER/>"));
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::setAside)
        << "another document than JUCE's settings";
    EXPECT_EQ (QSP::SettingsFile::setAsideFile (settings).loadFileAsString(), "<OTHER/>");
}
} // namespace
