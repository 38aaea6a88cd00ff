// The standalone app's settings file is read like any file from outside: whatever is found in its place,
// the app starts within a bounded time with its defaults, keeps the bad file beside as "<name>.bad" and
// quits cleanly, saving fresh settings.
#include "ChildProcesses.h"
#include "platform/ProductInfo.h"
#include "standalone/SettingsFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace
{
using namespace qsp::test::host;

// The path the app is expected to use: each test points XDG_CONFIG_HOME at home/.config, and the
// file there is named after the product with a ".settings" extension.
juce::File settingsFileIn (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile (juce::String (QSP::productName) + ".settings");
}

/** What the file system holds under a name, without following a link. */
mode_t typeOf (const juce::File& file)
{
    struct stat info {};
    // lstat reports a link as S_IFLNK instead of its target's type, and masking with S_IFMT drops
    // the permission bits so the result compares directly with S_IFREG, S_IFIFO or S_IFLNK; 0
    // means nothing is there.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** Ten levels of entities, each ten of the one below: 10^10 bytes once expanded. */
juce::String billionLaughs()
{
    juce::String declarations = "<!ENTITY l0 \"ha\">";
    // i runs from 1 to 9, so l1 to l9 each hold ten references to the level below and l9 alone
    // stands for 10^9 copies of "ha".
    for (int i = 1; i < 10; ++i)
        declarations << "<!ENTITY l" << i << " \""
                     << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    // The root is PROPERTIES, as in JUCE's own settings files, so only the entity expansion, not
    // the document's shape, can get this file refused.
    return "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [" + declarations
           + "]><PROPERTIES><VALUE name=\"x\" val=\"&l9;\"/></PROPERTIES>";
}

/** A well-formed settings file whose audio setup enables `channels` input channels: JUCE parses the mask
    in time that grows with the square of its length. */
juce::String settingsWithChannelMask (int channels)
{
    // Each "1" enables one channel, so 3'000'000 channels give a well-formed file of about 3 MB
    // that no XML check refuses; only its length gives it away.
    return "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioDeviceInChans=\""
           + juce::String::repeatedString ("1", channels) + "\"/></VALUE></PROPERTIES>";
}

// A case's name goes to SCOPED_TRACE; make puts the bad entry under the settings name and may use
// the case folder for helper files.
struct BadSettings
{
    const char* name;
    std::function<void (const juce::File& settings, const juce::File& scratch)> make;
};

// gtest's ASSERT macros return from the enclosing function, which must return void; a failure ends
// this helper, not the loop over cases.
void writeText (const juce::File& file, const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text)); }

std::vector<BadSettings> badSettings()
{
    return {
        { "FIFO", [] (const juce::File& f, const juce::File&) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "link to a FIFO", [] (const juce::File& f, const juce::File& scratch)
          {
              // The FIFO lives outside the configuration folder, so only a link sits under the
              // settings name.
              const auto fifo = scratch.getChildFile ("fifo");
              ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
              // The second argument overwrites anything already at the settings name.
              ASSERT_TRUE (fifo.createSymbolicLink (f, true));
          } },
        { "/dev/zero through a document type", [] (const juce::File& f, const juce::File&)
          { writeText (f, "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES><VALUE name=\"x\" val=\"&x;\"/></PROPERTIES>"); } },
        { "billion laughs", [] (const juce::File& f, const juce::File&) { writeText (f, billionLaughs()); } },
        { "a document type inside a value", [] (const juce::File& f, const juce::File&)
          {
              // The escaped value only becomes a document with a DOCTYPE naming /dev/zero once the
              // outer file is parsed, so a check of the outer file alone would not see it.
              writeText (f, "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE d SYSTEM '/dev/zero'&gt;&lt;DEVICESETUP a='&amp;d;'/&gt;\"/></PROPERTIES>");
          } },
        { "100 MB file", [] (const juce::File& f, const juce::File&)
          {
              std::ofstream out (f.getFullPathName().toStdString(), std::ios::binary);
              out << "<PROPERTIES>";
              // Seeking past the end and writing there gives a file of 100 MiB plus 13 bytes whose
              // gap reads back as zero bytes without having to be written.
              out.seekp (100 * 1024 * 1024);
              out << "</PROPERTIES>";
          } },
        { "truncated XML", [] (const juce::File& f, const juce::File&) { writeText (f, "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"filterState\" val=\"12.VkMy"); } },
        { "garbage", [] (const juce::File& f, const juce::File&) { writeText (f, juce::String::repeatedString ("\x01\x7f garbage ", 1000)); } },
        { "3 M-character channel mask", [] (const juce::File& f, const juce::File&) { writeText (f, settingsWithChannelMask (3'000'000)); } },
    };
}

/** The file's content, or what a FIFO or link is, to compare before and after. */
juce::String identityOf (const juce::File& file)
{
    // The type is looked at before anything is opened: opening a FIFO to read would wait for a
    // writer.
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

    // One X server serves every case; each case gets its own folder below the shared scratch
    // folder.
    const VirtualDisplay display (scratch.getChildFile ("xvfb.log"));
    ASSERT_TRUE (display.ready()) << "Xvfb did not start: " << scratch.getChildFile ("xvfb.log").loadFileAsString();

    for (const auto& bad : badSettings())
    {
        SCOPED_TRACE (bad.name);
        // A new UUID-named folder per case keeps a FIFO, link or ".bad" entry from one case out of
        // the next.
        const auto caseFolder = scratch.getChildFile (juce::Uuid().toString());
        const auto home = caseFolder.getChildFile ("home");
        // The configuration folder must exist before make runs, since the FIFO and link cases
        // create entries directly inside it.
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        const auto settings = settingsFileIn (home);
        bad.make (settings, caseFolder);
        // Taken before the app starts, so a match with the ".bad" entry after quitting shows the
        // app moved the bad file aside unchanged.
        const auto before = identityOf (settings);

        const auto appLog = caseFolder.getChildFile ("app.log");
        Child app ({ QSP_STANDALONE_APP },
                   environmentWith ({ "HOME=" + home.getFullPathName().toStdString(),
                                      "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                                      "DISPLAY=" + display.display().toStdString() }),
                   appLog);
        ASSERT_TRUE (app.started());

        // Refusing a file is quick whatever it holds: the app is up in about 0.2 s, the limit leaves room
        // for a loaded machine.
        const auto start = Clock::now();
        // The clock starts right after launch, so the 5 s limit below covers reading, refusing and
        // moving aside whichever bad file this case made.
        waitUntilAppIsUp (app);
        ASSERT_TRUE (app.running()) << "the app ended on its own:\n" << appLog.loadFileAsString();
        // The SIGTERM handler being installed is the sign that the app is up.
        ASSERT_TRUE (catchesSignal (app.id(), SIGTERM)) << "not up after 60 s";
        EXPECT_LT (Clock::now() - start, 5s) << "start-up took too long";

        // The app saves its settings while quitting, which is what the checks below look at.
        ASSERT_TRUE (quitsCleanlyOn (app, SIGTERM, appLog));

        const auto kept = QSP::SettingsFile::setAsideFile (settings);
        EXPECT_EQ (identityOf (kept), before) << "the bad file is kept beside, as it was";
        // typeOf does not follow links, so a link left under the settings name fails this even if
        // its target is a regular file.
        EXPECT_EQ (typeOf (settings), (mode_t) S_IFREG) << "fresh settings saved at quit";
        const auto saved = juce::parseXML (settings);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getTagName(), "PROPERTIES");
        // A filterState value shows the app wrote its own state rather than just an empty
        // PROPERTIES element.
        EXPECT_NE (saved->getChildByAttribute ("name", "filterState"), nullptr) << saved->toString();

        // Removing each case's files, the 100 MiB one included, keeps them from piling up in the
        // scratch folder while the loop runs.
        caseFolder.deleteRecursively();
    }

    scratch.deleteRecursively();
}

TEST (StandaloneSettingsFile, AGoodFileIsReadAndAbsenceIsNoFault)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("app.settings");

    // Nothing at the path is its own result, not setAside, so a first start moves nothing aside.
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::absent);

    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                              "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x &amp; y\"/>\n  </VALUE>\n"
                              "  <VALUE name=\"filterState\" val=\"12.VkMyIQ\"/>\n</PROPERTIES>\n";
    // Written byte for byte so the comparison two lines below sees exactly this text.
    ASSERT_TRUE (settings.replaceWithData (good.toRawUTF8(), good.getNumBytesAsUTF8()));
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::readable);
    EXPECT_EQ (settings.loadFileAsString(), good);
    // A readable file is left in place: checking it neither changes it nor creates a ".bad" entry.
    EXPECT_FALSE (QSP::SettingsFile::setAsideFile (settings).exists());

    ASSERT_TRUE (settings.replaceWithText ("<OTHER/>"));
    // Well-formed XML is not enough: a root other than PROPERTIES is set aside, and the ".bad"
    // file keeps its content unchanged.
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::setAside)
        << "another document than JUCE's settings";
    EXPECT_EQ (QSP::SettingsFile::setAsideFile (settings).loadFileAsString(), "<OTHER/>");
}
} // namespace

namespace
{
/** A settings file with one value, written as JUCE writes it: an audio setup as an element, others as text. */
juce::String settingsWith (const juce::String& name, const juce::String& valueXml)
{
    // A value starting with '<' is nested as an element, anything else goes into val; settingsWith
    // ("windowX", "-200") gives <VALUE name="windowX" val="-200"/>. Nothing is escaped, so callers
    // pass text already escaped, as with &lt; below.
    return "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"" + name + "\"" + (valueXml.startsWithChar ('<') ? ">" + valueXml + "</VALUE>" : " val=\"" + valueXml + "\"/>")
           + "</PROPERTIES>";
}

juce::String deviceSetup (const juce::String& attributes, const juce::String& children = {})
{
    // Device type and output name are fixed so each case differs only in the attributes or
    // children it passes.
    return "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\" " + attributes + ">" + children + "</DEVICESETUP>";
}

TEST (StandaloneSettingsFile, ValuesJuceParsesAreHeldToWhatADeviceCanMean)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool readable;
    };
    const auto midiInputs = [] (int count) { return juce::String::repeatedString ("<MIDIINPUT name=\"m\" identifier=\"i\"/>", count); };
    const auto digits = [] (int count) { return juce::String::repeatedString ("1", count); };

    // The limits tried in pairs: 512 mask characters pass and 513 are refused, for input and
    // output alike; 256 MIDI inputs pass and 257 do not; a 65536-sample buffer passes while 2^31 -
    // 1 does not. A setup stored as escaped text is checked as well, and a long value under a name
    // JUCE does not read is left alone.
    const std::vector<Case> cases {
        { "a setup the app saves", settingsWith ("audioSetup", deviceSetup ("audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" audioDeviceInChans=\"1111\" audioDeviceOutChans=\"11\"")), true },
        { "512 channels", settingsWith ("audioSetup", deviceSetup ("audioDeviceInChans=\"" + digits (512) + "\"")), true },
        { "513 channels", settingsWith ("audioSetup", deviceSetup ("audioDeviceInChans=\"" + digits (513) + "\"")), false },
        { "513 output channels", settingsWith ("audioSetup", deviceSetup ("audioDeviceOutChans=\"" + digits (513) + "\"")), false },
        { "a mask of other characters", settingsWith ("audioSetup", deviceSetup ("audioDeviceInChans=\"1 1x1\"")), false },
        { "a mask in a setup stored as text", settingsWith ("audioSetup", "&lt;DEVICESETUP audioDeviceInChans='" + digits (600) + "'/&gt;"), false },
        { "a setup stored as text", settingsWith ("audioSetup", "&lt;DEVICESETUP audioDeviceInChans='11'/&gt;"), true },
        { "buffer of 2^16 samples", settingsWith ("audioSetup", deviceSetup ("audioDeviceBufferSize=\"65536\"")), true },
        { "buffer of 2^31 - 1 samples", settingsWith ("audioSetup", deviceSetup ("audioDeviceBufferSize=\"2147483647\"")), false },
        { "negative buffer", settingsWith ("audioSetup", deviceSetup ("audioDeviceBufferSize=\"-512\"")), false },
        { "rate of 10^300 Hz", settingsWith ("audioSetup", deviceSetup ("audioDeviceRate=\"1e300\"")), false },
        { "rate of 5 MHz", settingsWith ("audioSetup", deviceSetup ("audioDeviceRate=\"5000000.0\"")), false },
        { "a device name of 5000 characters", settingsWith ("audioSetup", deviceSetup ("audioInputDeviceName=\"" + digits (5000) + "\"")), false },
        { "256 MIDI inputs", settingsWith ("audioSetup", deviceSetup ({}, midiInputs (256))), true },
        { "257 MIDI inputs", settingsWith ("audioSetup", deviceSetup ({}, midiInputs (257))), false },
        { "window left of the screen", settingsWith ("windowX", "-200"), true },
        { "window 10^11 pixels away", settingsWith ("windowY", "99999999999"), false },
        { "mute flag 2", settingsWith ("shouldMuteInput", "2"), false },
        { "mute flag 0", settingsWith ("shouldMuteInput", "0"), true },
        { "a long value JUCE only stores", settingsWith ("notReadByJuce", digits (100000)), true },
    };

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("app.settings");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case overwrites the same path, so one file serves the whole list.
        ASSERT_TRUE (settings.replaceWithText (c.text));
        EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings),
                   c.readable ? QSP::SettingsFile::Check::readable : QSP::SettingsFile::Check::setAside);
        // A refused case leaves its ".bad" entry beside the settings; removing it means each case
        // is checked against its own file only.
        QSP::SettingsFile::setAsideFile (settings).deleteFile();
    }
}

TEST (StandaloneSettingsFile, AChannelMaskOfMillionsOfCharactersIsRefusedAtOnce)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("app.settings");
    ASSERT_TRUE (settings.replaceWithText (settingsWithChannelMask (3'000'000)));

    const auto start = std::chrono::steady_clock::now();
    // The check must refuse this by the mask's length without parsing it; parsing time grows with
    // the square of the length.
    EXPECT_EQ (QSP::SettingsFile::checkBeforeReading (settings), QSP::SettingsFile::Check::setAside);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT (took, std::chrono::milliseconds (500)) << "JUCE would take minutes to parse this mask";
}
} // namespace
