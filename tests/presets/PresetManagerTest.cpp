/*
 * Exercises the preset manager through a processor: how typed names become file names and back,
 * and how saving, listing, loading and refreshing handle clashes, odd files and a current preset
 * whose position moves. It also covers when the current factory or user preset is marked modified
 * or replaced, how and on which thread listeners are told, how a host state restore sets the
 * preset row, and which folder presets live in under different HOME and XDG_CONFIG_HOME values.
 * Most tests build a fresh PluginProcessor, act on its manager and compare stateOf, which they
 * read as factory index, user index, modified mark and name.
 */
#include "PresetTestSupport.h"
#include "platform/UserFolders.h"
#include "presets/PresetFiles.h"

#include <cstdlib>
#include <functional>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
using namespace qsp::test;

// Names come back in the manager's list order, which the listing test expects to be sorted
// ignoring case.
juce::StringArray presetNames (QSP::PresetManager& m)
{
    juce::StringArray names;
    for (const auto& preset : m.getUserPresets())
        names.add (preset.name);
    return names;
}

/** Every file in the preset folder, hidden ones included, by name. */
juce::StringArray filesInPresetFolder()
{
    juce::StringArray names;
    // Not recursive. The "*" pattern also matches names starting with a dot, so a leftover
    // temporary file would show.
    for (const auto& file : userPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());
    // Sorted case-sensitively, so comparisons with an expected list do not depend on directory
    // order.
    names.sort (false);
    return names;
}

/** A file of the preset folder by name; getChildFile would read a name starting with "~" as a home folder. */
juce::File presetFolderFile (const juce::String& fileName)
{
    return juce::File (userPresetFolder().getFullPathName() + juce::File::getSeparatorString() + fileName);
}

juce::String presetFileText (const juce::String& params, const juce::String& rootTag = "PARAMETERS")
{
    // Mirrors the layout saving writes: declaration, an empty line and CRLF line ends. Empty
    // params give a root with no children.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + rootTag + ">" + params + "</" + rootTag + ">\r\n";
}

// Eleven parameters at the values the test
// UserPresetEqualToAFactoryPresetGivesWayToItOnlyAfterAChange expects to equal factory preset 5,
// "Vocal to Bed - Pop".
const juce::String factory5Values = R"(<PARAM id="sensitivity" value="-45"/><PARAM id="depth" value="12"/>)"
                                    R"(<PARAM id="attack" value="5"/><PARAM id="release" value="180"/>)"
                                    R"(<PARAM id="autoSensitivity" value="0"/><PARAM id="autoRelease" value="0"/>)"
                                    R"(<PARAM id="activeRangeLow" value="200"/><PARAM id="activeRangeHigh" value="6000"/>)"
                                    R"(<PARAM id="outputGainDb" value="1"/><PARAM id="mix" value="100"/>)"
                                    R"(<PARAM id="stereoSidechainMode" value="0"/>)";

using PresetManagerTest = WithEmptyPresetFolder;

TEST_F (PresetManagerTest, FreshInstanceHasNoCurrentPresetUntilAValueChanges)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    EXPECT_EQ (stateOf (manager), PresetState {});
    // Checks one level above the preset folder, so creating even an intermediate folder while
    // constructing fails the test.
    EXPECT_FALSE (userPresetFolder().getParentDirectory().exists()) << "reading creates no folder";

    RecordingListener listener (manager);
    // Release 300 matches no factory preset, so there is nothing to mark modified and no listener
    // call.
    setParameter (p, ID::releaseMs, 300.0f);
    EXPECT_EQ (stateOf (manager), PresetState {}) << "no preset to mark modified";
    EXPECT_TRUE (listener.seen.empty());

    // Back at 100 the values equal factory preset 0, "Default", which becomes current with one
    // notification. A fresh instance is only judged once some value changes.
    setParameter (p, ID::releaseMs, 100.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }));
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, FileNameIsTheNameWhereItCanBeAndAnEscapedFormOtherwise)
{
    struct Case { juce::String typed; juce::String fileName; };  // empty fileName: nothing is written
    const auto x = [] (int n) { return juce::String::repeatedString ("x", n); };
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 60);
    const auto cutMark = juce::String::fromUTF8 ("\xe2\x80\xa6");
    // Worked examples: ':' becomes "#3A" and '/' "#2F", and '#' itself becomes "#23". Typed
    // "Bass#2FKick" therefore gets "Bass#232FKick" and cannot collide with "Bass/Kick". Leading
    // and trailing white space, the tab included, is trimmed before escaping, and a name left
    // empty fails.
    const std::vector<Case> cases {
        // Names that are usable file names keep the file name every earlier version gave them.
        { "  My Preset 2  ", "My Preset 2" },
        { "~root", "~root" },
        { "50% Wet (new)", "50% Wet (new)" },
        { x (128), x (128) },
        { accented + x (68), accented + x (68) },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x99\xab"), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x99\xab") },
        // Reserved characters are written as '#' and their code, '#' included.
        { "  My Preset: 2  ", "My Preset#3A 2" },
        { "Bass/Kick", "Bass#2FKick" },
        { "Bass:Kick?", "Bass#3AKick#3F" },
        { "Bass#2FKick", "Bass#232FKick" },
        { "../../escape", "..#2F..#2Fescape" },
        { "\t\"#@,;:<>*^|?\\/", "#22#23#40#2C#3B#3A#3C#3E#2A#5E#7C#3F#5C#2F" },
        { "   ", "" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        // Deleted so each case starts with no folder and the save must create it.
        userPresetFolder().deleteRecursively();
        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        RecordingListener listener (manager);

        // A juce::Result, so a failed save carries a message.
        const auto saved = manager.trySaveUserPreset (c.typed);

        // A blank name must fail without writing a file, notifying anyone or changing the state.
        if (c.fileName.isEmpty())
        {
            EXPECT_TRUE (saved.failed()) << c.typed;
            EXPECT_TRUE (filesInPresetFolder().isEmpty()) << c.typed;
            EXPECT_TRUE (listener.seen.empty()) << c.typed;
            EXPECT_EQ (stateOf (manager), PresetState {}) << c.typed;
            continue;
        }

        ASSERT_TRUE (saved.wasOk()) << c.typed << ": " << saved.getErrorMessage();
        const auto expectedFile = c.fileName + QSP::PresetFiles::fileExtension;
        EXPECT_EQ (filesInPresetFolder(), juce::StringArray { expectedFile }) << c.typed;

        const auto document = juce::parseXML (presetFolderFile (expectedFile));
        ASSERT_NE (document, nullptr) << c.typed;
        // The file stores the trimmed typed name, not its escaped file name.
        EXPECT_EQ (document->getStringAttribute ("velmoraPresetName"), c.typed.trim());

        EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, c.typed.trim() }));
        EXPECT_EQ (presetNames (manager), juce::StringArray { c.typed.trim() }) << "the list reads the name back";
        // The rescan that lists the new file notifies first, with the state still empty; the new
        // current preset notifies second.
        ASSERT_EQ (listener.seen.size(), 2u) << "once for the scan, once for the new current preset";
        EXPECT_EQ (listener.seen[0].state, PresetState {});
    }

    // Too long for a file name: cut, and told apart by a hash of the whole name.
    for (const auto& typed : { x (129), x (200) + ":", accented + accented + accented })
    {
        // Cut names stay within 128 characters and, with the extension, 255 UTF-8 bytes. The 180
        // accented letters would be 360 bytes uncut.
        const auto fileName = QSP::PresetFiles::fileNameFor (typed);
        EXPECT_LE (fileName.length(), 128) << typed;
        EXPECT_LE (fileName.getNumBytesAsUTF8() + strlen (QSP::PresetFiles::fileExtension), 255u) << typed;
        // The wildcard requires "#~" followed by exactly sixteen characters at the end.
        EXPECT_TRUE (fileName.matchesWildcard ("*#~????????????????", false)) << fileName;
        // Decoding a cut file name gives a prefix of the typed name followed by the "…" mark.
        EXPECT_TRUE (QSP::PresetFiles::presetNameFromFileName (fileName).endsWith (cutMark)) << fileName;
        EXPECT_TRUE (typed.startsWith (QSP::PresetFiles::presetNameFromFileName (fileName).dropLastCharacters (1))) << fileName;
    }
}

TEST_F (PresetManagerTest, NamesThatLookAlikeAreSavedToFilesOfTheirOwn)
{
    // Each of these once replaced another's file or shared it: separators, reserved characters and
    // long names cut to the same length; on a case-sensitive file system case counts too.
    const auto long141 = juce::String::repeatedString ("Long name ", 14) + "A";
    // "bassKick" differs from "BassKick" only by case, and "BassKick " trims to the first name so
    // it replaces that file. The two 141-character names differ only in their last letter, beyond
    // the 128 kept. U+2044 looks like a slash but is not one.
    const juce::StringArray names { "BassKick", "Bass/Kick", "Bass:Kick?", "Bass\\Kick", "bassKick",
                                    "Bass#2FKick", long141, long141.dropLastCharacters (1) + "B",
                                    juce::String::fromUTF8 ("Bass\xe2\x81\x84Kick"), "BassKick " };

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    juce::StringArray saved;

    for (int i = 0; i < names.size(); ++i)
    {
        // Depth i + 1 tags each save, so the second loop can tell which save a file holds.
        setParameter (p, ID::depth, (float) (i + 1));
        ASSERT_TRUE (manager.saveUserPreset (names[i])) << names[i];
        // Ten typed names give nine trimmed ones, since "BassKick " repeats "BassKick", so nine
        // files are expected at the end.
        saved.addIfNotAlreadyThere (names[i].trim());

        EXPECT_EQ (filesInPresetFolder().size(), saved.size()) << "after saving " << names[i];
        const auto current = manager.getCurrentUserIndex();
        ASSERT_GE (current, 0) << names[i];
        EXPECT_EQ (manager.getCurrentPresetName(), names[i].trim());
        // The current entry's file is the one fileNameFor gives for the trimmed name.
        EXPECT_EQ (manager.getUserPresets()[(size_t) current].file.getFileNameWithoutExtension(),
                   QSP::PresetFiles::fileNameFor (names[i].trim()));
    }

    // Every file still holds its own preset: its name and its depth.
    for (const auto& preset : manager.getUserPresets())
    {
        const auto document = juce::parseXML (preset.file);
        ASSERT_NE (document, nullptr);
        const auto name = document->getStringAttribute ("velmoraPresetName");
        const auto index = saved.indexOf (name);
        ASSERT_GE (index, 0) << name;
        EXPECT_EQ (QSP::PresetFiles::fileNameFor (name), preset.file.getFileNameWithoutExtension());
        const auto depth = document->getChildByAttribute ("id", ID::depth)->getDoubleAttribute ("value");
        // For "BassKick", saved at i = 0 and again as "BassKick " at i = 9, lastSaved ends at 9
        // and the file must hold depth 10.
        int lastSaved = -1; // the same name saved again (trimmed) replaced its own file
        for (int i = 0; i < names.size(); ++i)
            if (names[i].trim() == name)
                lastSaved = i;
        EXPECT_NEAR (depth, lastSaved + 1, 1.0e-4) << name;
    }
}

TEST_F (PresetManagerTest, SavingRefusesToReplaceAFileHoldingAnotherPreset)
{
    // Two names on one file, as a case-insensitive file system or a hash collision would make them: here
    // a link gives "Other" the file of "Clash".
    const auto held = writePresetFile ("Clash", R"(<PARAMETERS velmoraPresetName="Other"><PARAM id="depth" value="4"/></PARAMETERS>)");
    // The link makes "Other.velmorapreset" the same file as "Clash.velmorapreset", whose content
    // names itself "Other".
    ASSERT_EQ (::symlink (held.getFullPathName().toRawUTF8(),
                          presetFolderFile ("Other.velmorapreset").getFullPathName().toRawUTF8()), 0);
    const auto before = held.loadFileAsString();

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    // Saving "Clash" would overwrite the file holding "Other". It must fail, quote that name, and
    // leave the file, the factory state and the listener untouched.
    const auto outcome = manager.trySaveUserPreset ("Clash");
    EXPECT_TRUE (outcome.failed());
    EXPECT_TRUE (outcome.getErrorMessage().contains ("\"Other\"")) << outcome.getErrorMessage();
    EXPECT_EQ (held.loadFileAsString(), before);
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));
    EXPECT_TRUE (listener.seen.empty());

    // Its own name replaces it, as does a name on a file that holds no name at all.
    EXPECT_TRUE (manager.saveUserPreset ("Other"));
    // A file with no name attribute belongs to no other preset, so saving its file name over it is
    // allowed.
    writePresetFile ("Plain", presetFileText (""));
    EXPECT_TRUE (manager.saveUserPreset ("Plain"));

    // A file named by the older scheme, which dropped reserved characters, is listed under its file
    // name; saving that name replaces it, since the name it holds would live in a file of its own.
    const auto legacy = writePresetFile ("Old one", R"(<PARAMETERS velmoraPresetName="Old: one"><PARAM id="depth" value="4"/></PARAMETERS>)");
    // fileNameFor ("Old: one") is "Old#3A one", so the name inside this file does not own it.
    // Saving "Old one" takes the file over and rewrites its name attribute.
    EXPECT_TRUE (manager.saveUserPreset ("Old one"));
    EXPECT_TRUE (legacy.loadFileAsString().contains ("velmoraPresetName=\"Old one\""));
}

TEST_F (PresetManagerTest, CurrentUserPresetIsFollowedByItsFileWhenTheListChanges)
{
    for (const auto* name : { "b", "d", "f" })
        writePresetFile (name, presetFileText (R"(<PARAM id="depth" value="5"/>)"));

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    // Index 1 is "d" among b, d and f.
    manager.loadUserPreset (1);
    ASSERT_EQ (stateOf (manager), (PresetState { -1, 1, false, "d" }));

    const auto currentFile = [&manager]
    {
        const auto index = manager.getCurrentUserIndex();
        return index < 0 ? juce::String() : manager.getUserPresets()[(size_t) index].file.getFileName();
    };

    struct Step { const char* add; const char* remove; int index; };
    // Traced: add a gives a b d f with d at 2; add c gives 3; remove b gives a c d f, 2; add e and
    // remove a gives c d e f, 1; remove c gives d e f, 0; add "0" and remove f gives 0 d e, 1.
    const Step steps[] { { "a", nullptr, 2 }, { "c", nullptr, 3 }, { nullptr, "b", 2 }, { "e", "a", 1 },
                         { nullptr, "c", 0 }, { "0", "f", 1 } };
    for (const auto& step : steps)
    {
        if (step.add != nullptr)
            writePresetFile (step.add, presetFileText (""));
        if (step.remove != nullptr)
        {
            ASSERT_TRUE (presetFolderFile (juce::String (step.remove) + QSP::PresetFiles::fileExtension).deleteFile());
        }

        // Each refresh must move the current index to wherever d's file now sorts, keeping its
        // name.
        manager.refreshUserPresets();
        EXPECT_EQ (manager.getCurrentUserIndex(), step.index) << "after adding " << (step.add ? step.add : "-")
                                                               << ", removing " << (step.remove ? step.remove : "-");
        EXPECT_EQ (currentFile(), "d.velmorapreset");
        EXPECT_EQ (manager.getCurrentPresetName(), "d");
    }

    // Once its file is gone there is no current user preset, and the listener hears of it.
    RecordingListener listener (manager);
    ASSERT_TRUE (presetFolderFile ("d.velmorapreset").deleteFile());
    // With d's file gone, neither index is current, and the last notification carries user -1.
    manager.refreshUserPresets();
    EXPECT_EQ (manager.getCurrentUserIndex(), -1);
    EXPECT_EQ (manager.getCurrentFactoryIndex(), -1);
    ASSERT_FALSE (listener.seen.empty());
    EXPECT_EQ (listener.seen.back().state.user, -1);

    // A new file of that name later is a new file, not the current preset coming back.
    writePresetFile ("d", presetFileText (""));
    // A recreated d stays unselected rather than becoming current again.
    manager.refreshUserPresets();
    EXPECT_EQ (manager.getCurrentUserIndex(), -1);
}

TEST_F (PresetManagerTest, WithoutAUsableHomeFolderNothingIsCreatedAndSavingSaysWhy)
{
    const auto home = juce::String (std::getenv ("HOME"));
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    // The working folder moves into a scratch folder in the real home. Anything made through a
    // relative path lands there and the recursive search at the end of each case finds it.
    const auto scratch = juce::File (home).getChildFile ("relative-home-test");
    ASSERT_TRUE (scratch.createDirectory());
    ASSERT_TRUE (scratch.setAsCurrentWorkingDirectory());
    // An empty HOME could lead to the root, so /.config is checked only when it was absent
    // beforehand.
    const bool rootConfigExisted = juce::File ("/.config").exists();

    for (const auto* unusable : { "", "relative/home", "." })
    {
        ASSERT_EQ (::setenv ("HOME", unusable, 1), 0);
        {
            QSP::PluginProcessor p;
            auto& manager = p.getPresetManager();
            // An unusable home gives an empty juce::File as the preset folder rather than some
            // guessed one.
            EXPECT_EQ (manager.getUserPresetDirectory(), juce::File()) << unusable;

            const auto outcome = manager.trySaveUserPreset ("Anything");
            EXPECT_TRUE (outcome.failed()) << unusable;
            EXPECT_TRUE (outcome.getErrorMessage().contains ("home folder")) << outcome.getErrorMessage();
            EXPECT_TRUE (manager.createUserPresetDirectory().failed()) << unusable;
        }
        // FollowSymlinks::no keeps the search inside scratch.
        EXPECT_EQ (scratch.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).size(), 0) << unusable;
        if (! rootConfigExisted)
        {
            EXPECT_FALSE (juce::File ("/.config").exists()) << unusable;
        }
    }

    // HOME and the working folder are put back before scratch is deleted.
    ASSERT_EQ (::setenv ("HOME", home.toRawUTF8(), 1), 0);
    workingFolder.setAsCurrentWorkingDirectory();
    scratch.deleteRecursively();

    // With the home folder back, saving creates the folders it writes into.
    QSP::PluginProcessor p;
    // The folder does not exist yet, so saving must create every missing folder down to it.
    EXPECT_FALSE (userPresetFolder().exists());
    EXPECT_TRUE (p.getPresetManager().saveUserPreset ("Back"));
    EXPECT_TRUE (userPresetFolder().getChildFile ("Back.velmorapreset").existsAsFile());
}

TEST_F (PresetManagerTest, SavedNameShowsWhenThePresetIsLoadedFromTheListToo)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    setParameter (p, ID::depth, 10.0f);

    // Trimmed to "My Preset: 2" and saved as "My Preset#3A 2".
    ASSERT_TRUE (manager.saveUserPreset ("  My Preset: 2 "));
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "My Preset: 2" }));

    // The file name keeps the colon (escaped), so the list shows the same name.
    manager.loadUserPreset (0);
    // The name shown after loading from the list is decoded from the file name and equals the
    // saved one.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "My Preset: 2" }));
}

TEST_F (PresetManagerTest, SavedFileIsTheParameterTreeWithNameAndFormat)
{
    QSP::PluginProcessor p;
    setNonDefaultValues (p);
    ASSERT_TRUE (p.getPresetManager().saveUserPreset ("Bus"));

    const auto text = userPresetFolder().getChildFile ("Bus.velmorapreset").loadFileAsString();
    // Exact prefix: XML declaration, an empty line with CRLF ends, then a PARAMETERS root carrying
    // attributes.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS ")) << text;
    // Removing every CRLF must leave no bare LF behind.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends";

    const auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetName"), "Bus");
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetFormat"), "1");
    // One PARAM child per parameter.
    EXPECT_EQ (document->getNumChildElements(), QSP::Params::numParameters);
    // 63.2 is the mix value setNonDefaultValues is expected to leave.
    EXPECT_NEAR (document->getChildByAttribute ("id", ID::mix)->getDoubleAttribute ("value"), 63.2, 1.0e-4);
    // The only entry is the preset, so no temporary file from writing is left.
    EXPECT_EQ (filesInPresetFolder(), juce::StringArray { "Bus.velmorapreset" }) << "no temporary file left";
}

TEST_F (PresetManagerTest, SavingUnderAnExistingNameReplacesThatFileAndMakesItCurrent)
{
    writePresetFile ("Alpha", presetFileText (R"(<PARAM id="depth" value="1"/>)"));
    writePresetFile ("Zulu", presetFileText (R"(<PARAM id="depth" value="2"/>)"));
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    // Written after the processor's scan, so "bass" joins the list only when a save rescans.
    writePresetFile ("bass", presetFileText (R"(<PARAM id="depth" value="3"/>)"));

    setParameter (p, ID::depth, 20.0f);
    ASSERT_TRUE (manager.saveUserPreset ("Bass"));  // a new file, next to "bass"
    setParameter (p, ID::depth, 21.0f);
    // The second save of "Bass" replaces its own file rather than adding another.
    ASSERT_TRUE (manager.saveUserPreset ("Bass"));

    // Alpha, bass, Bass and Zulu: the lower-case file stays beside the new one.
    EXPECT_EQ (presetNames (manager).size(), 4);
    const auto current = manager.getCurrentUserIndex();
    ASSERT_GE (current, 0);
    EXPECT_EQ (manager.getUserPresets()[(size_t) current].file.getFileName(), "Bass.velmorapreset");
    EXPECT_EQ (stateOf (manager), (PresetState { -1, current, false, "Bass" }));

    const auto document = juce::parseXML (userPresetFolder().getChildFile ("Bass.velmorapreset"));
    ASSERT_NE (document, nullptr);
    EXPECT_NEAR (document->getChildByAttribute ("id", ID::depth)->getDoubleAttribute ("value"), 21.0, 1.0e-4);
}

TEST_F (PresetManagerTest, LoadedNameAndFormatAreReplacedInPlaceWhenSavingAgain)
{
    // The loaded file's name and format attributes enter the parameter tree. Saving again must
    // overwrite them instead of adding a second name.
    writePresetFile ("Old", R"(<PARAMETERS velmoraPresetName="Old: one" velmoraPresetFormat="1"><PARAM id="depth" value="4"/></PARAMETERS>)");
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadUserPreset (0);
    ASSERT_TRUE (manager.saveUserPreset ("New"));

    const auto document = juce::parseXML (userPresetFolder().getChildFile ("New.velmorapreset"));
    ASSERT_NE (document, nullptr);
    // Exactly two attributes, with the name still first and replaced in place.
    EXPECT_EQ (document->getNumAttributes(), 2);
    EXPECT_EQ (document->getAttributeName (0), "velmoraPresetName");
    EXPECT_EQ (document->getAttributeValue (0), "New");
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetFormat"), "1");
}

TEST_F (PresetManagerTest, FailedSaveChangesNothingAndLeavesNoTemporaryFile)
{
    // A folder where the preset file would go: the file cannot be moved over it.
    const auto blocker = userPresetFolder().getChildFile ("Blocked.velmorapreset");
    // A folder holding a file sits at the preset's path, so the written file cannot be moved over
    // it.
    ASSERT_TRUE (blocker.getChildFile ("inside.txt").create().wasOk());

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (2);
    RecordingListener listener (manager);

    // The failed save keeps factory preset 2 current, tells no listener and leaves the blocking
    // folder's contents alone.
    EXPECT_FALSE (manager.saveUserPreset ("Blocked"));
    EXPECT_EQ (stateOf (manager), (PresetState { 2, -1, false, "Kick to Bass - Loose" }));
    EXPECT_TRUE (listener.seen.empty());
    EXPECT_TRUE (blocker.getChildFile ("inside.txt").existsAsFile());
    // Only the blocking folder remains, so no temporary file is left after the failure.
    EXPECT_EQ (filesInPresetFolder(), juce::StringArray { "Blocked.velmorapreset" });
}

TEST_F (PresetManagerTest, ListingIsSortedIgnoringCaseAndHoldsOnlyPresetFiles)
{
    for (const auto* name : { "drums", "Bass", "ambient" })
        writePresetFile (name, presetFileText (""));
    // A text file, a folder with the preset extension and a preset inside a subfolder must all
    // stay out of the list.
    userPresetFolder().getChildFile ("notes.txt").replaceWithText ("x");
    userPresetFolder().getChildFile ("folder.velmorapreset").createDirectory();
    userPresetFolder().getChildFile ("deeper").getChildFile ("inner.velmorapreset").create();

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    // Sorted ignoring case: "ambient" before "Bass" before "drums".
    EXPECT_EQ (presetNames (manager), juce::StringArray ({ "ambient", "Bass", "drums" }));
    EXPECT_EQ (manager.getUserPresets()[1].file, userPresetFolder().getChildFile ("Bass.velmorapreset"));

    RecordingListener listener (manager);
    writePresetFile ("cello", presetFileText (""));
    // A refresh that adds one entry tells listeners once.
    manager.refreshUserPresets();
    EXPECT_EQ (presetNames (manager), juce::StringArray ({ "ambient", "Bass", "cello", "drums" }));
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, FilesThatAreNoPresetAreListedButDoNotLoad)
{
    struct Case { const char* name; juce::String content; };
    // Each file has the preset extension but no loadable PARAMETERS document: a wrapped saved
    // state, another root, plain text, nothing, and an unclosed root.
    const std::vector<Case> cases {
        { "saved state", R"(<VelmoraQuellspanState version="4"><PARAMETERS><PARAM id="depth" value="2"/></PARAMETERS></VelmoraQuellspanState>)" },
        { "other root", R"(<Preset><PARAM id="depth" value="2"/></Preset>)" },
        { "not XML", "depth = 2" },
        { "empty", "" },
        { "cut off", R"(<PARAMETERS><PARAM id="depth" value="2"/>)" },
    };

    for (const auto& c : cases)
    {
        userPresetFolder().deleteRecursively();
        writePresetFile (c.name, c.content);
        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        // Factory 4 with depth changed gives a known modified state that the refused load must
        // leave.
        manager.loadFactoryPreset (4);
        setParameter (p, ID::depth, 7.0f);
        const auto values = parameterValues (p);
        const auto state = stateOf (manager);
        RecordingListener listener (manager);

        // Listed by its file name even though it cannot load.
        EXPECT_EQ (presetNames (manager), juce::StringArray { c.name });
        manager.loadUserPreset (0);

        EXPECT_EQ (parameterValues (p), values) << c.name;
        EXPECT_EQ (stateOf (manager), state) << c.name;
        EXPECT_TRUE (listener.seen.empty()) << c.name;
    }
}

TEST_F (PresetManagerTest, LoadingAUserPresetAppliesItsTreeAsItIsNow)
{
    const auto file = writePresetFile ("Part", presetFileText (R"(<PARAM id="depth" value="3"/>)"));
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    setNonDefaultValues (p);
    auto expected = parameterValues (p);

    // Read at load time, not at scan time; missing parameters keep their values, but a preset from
    // before the listen switch plays the output.
    file.replaceWithText (R"(<parameters velmoraPresetName="Part: one"><PARAM id="depth" value="9"/><PARAM id="mix" value="40"/></parameters>)");
    RecordingListener listener (manager);
    // Index 11 is the switch the file lacks, and setNonDefaultValues leaves it at 1.
    ASSERT_EQ (expected[11], 1.0f) << "listening to the removed part before the load";
    manager.loadUserPreset (0);

    // Depth (index 1) and mix (index 8) take the file's values, and index 11 drops to 0 though the
    // file omits it. Every other parameter keeps its value.
    expected[1] = 9.0f;
    expected[8] = 40.0f;
    expected[11] = 0.0f;
    EXPECT_EQ (parameterValues (p), expected);
    // Named "Part" from the file name, not "Part: one" from the attribute.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Part" }));
    ASSERT_EQ (listener.seen.size(), 1u);

    // The file's attributes become part of the parameter tree and travel on into saved states.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (state, nullptr);
    // The attribute from the file sits on the state's first child element.
    EXPECT_EQ (state->getChildElement (0)->getStringAttribute ("velmoraPresetName"), "Part: one");

    // Negative or past-the-end indices change nothing and tell nobody.
    for (int index : { -1, 1, 100 })
    {
        manager.loadUserPreset (index);
        EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Part" })) << index;
    }
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, ModifiedMarkFollowsChangesAwayFromAndBackToAFactoryPreset)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    // Factory 3's depth is 30, as the later check shows. 29.9 departs from it and marks the preset
    // modified with one notification.
    setParameter (p, ID::depth, 29.9f);
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));
    setParameter (p, ID::depth, 29.5f);
    EXPECT_EQ (listener.seen.size(), 1u) << "already modified: nobody is told again";

    // Back at 30 the mark clears and listeners hear of it again.
    setParameter (p, ID::depth, 30.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));
    EXPECT_EQ (listener.seen.size(), 2u);
}

TEST_F (PresetManagerTest, UserPresetEqualToAFactoryPresetGivesWayToItOnlyAfterAChange)
{
    writePresetFile ("Like Pop", presetFileText (factory5Values));
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    RecordingListener listener (manager);

    manager.loadUserPreset (0);
    // Loading shows the user preset even though its values equal factory 5.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Like Pop" }));

    setParameter (p, ID::autoSensitivity, 1.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, true, "Like Pop" }));

    setParameter (p, ID::autoSensitivity, 0.0f);
    // Changing back does not restore the unmodified user preset: factory 5, whose values now
    // match, takes over. That makes three notifications in all.
    EXPECT_EQ (stateOf (manager), (PresetState { 5, -1, false, "Vocal to Bed - Pop" }));
    EXPECT_EQ (listener.seen.size(), 3u);
}

TEST_F (PresetManagerTest, ChangedUserPresetStaysModifiedWhenChangedBack)
{
    writePresetFile ("Mine", presetFileText (R"(<PARAM id="depth" value="13"/>)"));
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadUserPreset (0);

    setParameter (p, ID::depth, 14.0f);
    setParameter (p, ID::depth, 13.0f);
    // Unlike a factory preset, a user preset keeps its mark when values return to the file's; only
    // a new load clears it.
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, true, "Mine" }));

    manager.loadUserPreset (0);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Mine" }));
}

TEST_F (PresetManagerTest, ListenersAreAddedOnceAndToldInOrder)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    std::vector<int> calls;

    struct Tagged final : QSP::PresetManager::Listener
    {
        Tagged (std::vector<int>& c, int t) : calls (c), tag (t) {}
        void presetStateChanged() override { calls.push_back (tag); }
        std::vector<int>& calls;
        int tag;
    };
    Tagged first (calls, 1), second (calls, 2);
    manager.addListener (&first);
    manager.addListener (&second);
    // The second add of first is ignored, so one load tells first and second once each, in the
    // order added.
    manager.addListener (&first);

    manager.loadFactoryPreset (1);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));

    manager.removeListener (&first);
    manager.loadFactoryPreset (2);
    // After removal only second hears the next load.
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 2 }));
    manager.removeListener (&second);
}

// Host automation and state restores may arrive on any thread, the audio thread included. The manager is
// only ever touched on the message thread: such a change is evaluated there, shortly after.
TEST_F (PresetManagerTest, ChangeFromAnotherThreadIsEvaluatedOnTheMessageThread)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    // A change from another thread only queues an evaluation; the state is unchanged after join.
    std::thread host ([&] { setParameter (p, ID::depth, 29.9f); });
    host.join();
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }))
        << "nothing happens until the message thread gets to it";
    EXPECT_TRUE (listener.seen.empty());

    // The queued change, evaluated once the message loop runs, marks factory 3 modified.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! listener.seen.empty(); }));
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));

    std::thread back ([&] { setParameter (p, ID::depth, 30.0f); });
    back.join();
    // A second queued change clears the mark, giving the second notification.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.seen.size() == 2; }));
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));

    // Checks the thread each notification arrived on.
    for (const auto& seen : listener.seen)
        EXPECT_TRUE (seen.onMessageThread);
}

TEST_F (PresetManagerTest, StateRestoredOnAnotherThreadIsEvaluatedOnceOnTheMessageThread)
{
    QSP::PluginProcessor source;
    // The source's state carries factory 5's values.
    source.getPresetManager().loadFactoryPreset (5);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    RecordingListener listener (manager);

    // The restore runs on another thread, so no listener is told yet.
    std::thread host ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();
    EXPECT_TRUE (listener.seen.empty());

    // Calling the pending handler directly evaluates the restore: factory 5 becomes current with
    // one notification.
    manager.handlePendingParameterChanges();
    EXPECT_EQ (stateOf (manager), (PresetState { 5, -1, false, "Vocal to Bed - Pop" }));
    ASSERT_EQ (listener.seen.size(), 1u);
    EXPECT_TRUE (listener.seen[0].onMessageThread);

    // A second call finds nothing queued.
    manager.handlePendingParameterChanges();
    EXPECT_EQ (listener.seen.size(), 1u) << "nothing left to evaluate";
}

TEST_F (PresetManagerTest, PendingChangeIsEvaluatedBeforeALoadThatFollowsIt)
{
    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    std::thread host ([&] { setParameter (p, ID::depth, 29.9f); });
    host.join();
    // The load first evaluates the change queued from the other thread. Listeners therefore see
    // factory 3 modified, then factory 7.
    manager.loadFactoryPreset (7);

    ASSERT_EQ (listener.seen.size(), 2u);
    EXPECT_EQ (listener.seen[0].state, (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));
    EXPECT_EQ (listener.seen[1].state, (PresetState { 7, -1, false, "Snare to Pad" }));

    manager.handlePendingParameterChanges();
    EXPECT_EQ (listener.seen.size(), 2u);
}

// A restore by the host (a project, the host's own preset list) is judged by the values it leaves: the
// preset row names a preset only when the values are that preset's, and a restore that changed nothing
// leaves the row as it was.
struct RestoreCase
{
    const char* before; // the row before: "none", "factory", "user", "user modified"
    const char* restored; // "same", "refused", "empty", "factory", "user's values", "nothing"
    const char* row; // the row's text after, with its modified mark
};

// Lets the parameterised test print each case as "before + restored".
std::ostream& operator<< (std::ostream& out, const RestoreCase& c)
{
    return out << c.before << " + " << c.restored;
}

/** The preset row's text, as the window shows it. */
juce::String rowOf (const QSP::PresetManager& m)
{
    // "(no preset)" when neither index is current, otherwise the current name; " *" is added when
    // modified.
    const auto name = m.getCurrentFactoryIndex() < 0 && m.getCurrentUserIndex() < 0 ? juce::String ("(no preset)")
                                                                                     : m.getCurrentPresetName();
    return m.isModified() ? name + " *" : name;
}

// Builds a state block from a separate fresh processor after set, so the restored values start
// from a clean instance.
juce::MemoryBlock stateAfter (const std::function<void (QSP::PluginProcessor&)>& set)
{
    QSP::PluginProcessor source;
    set (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

class RestoreJudgement : public WithEmptyPresetFolder, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P (RestoreJudgement, TheRowNamesAPresetOnlyWhenTheRestoredValuesAreItsOwn)
{
    const auto& c = GetParam();
    // Mine holds only depth 13, so a fresh processor with depth 13 carries Mine's values.
    writePresetFile ("Mine", presetFileText (R"(<PARAM id="depth" value="13"/>)"));

    QSP::PluginProcessor p;
    auto& manager = p.getPresetManager();
    const std::string before (c.before);

    // Depth 17 matches no preset, so no preset is current before the restore.
    if (before == "none")
        setParameter (p, ID::depth, 17.0f);
    else if (before == "factory")
        manager.loadFactoryPreset (3);
    else
        manager.loadUserPreset (0);

    if (before == "user modified")
        setParameter (p, ID::mix, 80.0f);

    const std::string restored (c.restored);
    juce::MemoryBlock block;

    // Each branch fills the block. "empty" matches none of them and restores a zero-size block.
    if (restored == "same")
        p.getStateInformation (block);
    else if (restored == "refused")
        block.append ("not a state block", 17);
    else if (restored == "factory")
        block = stateAfter ([] (auto& s) { s.getPresetManager().loadFactoryPreset (7); });
    else if (restored == "user's values")
        block = stateAfter ([] (auto& s) { setParameter (s, ID::depth, 13.0f); });
    else if (restored == "nothing")
        block = stateAfter ([] (auto& s) { setParameter (s, ID::depth, 21.0f); setParameter (s, ID::mix, 60.0f); });

    const auto valuesBefore = parameterValues (p);
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (rowOf (manager), juce::String (c.row));
    // A refused or empty restore must not touch the values either.
    if (restored == "refused" || restored == "empty")
    {
        EXPECT_EQ (parameterValues (p), valuesBefore);
    }
}

// Readings: "user's values" names Mine only when Mine was already the row; after "user modified"
// it clears the mark. "nothing" always empties the row, and "factory" always names factory 7.
INSTANTIATE_TEST_SUITE_P (
    RowsAndRestores, RestoreJudgement,
    ::testing::Values (
        RestoreCase { "none", "same", "(no preset)" },
        RestoreCase { "none", "refused", "(no preset)" },
        RestoreCase { "none", "empty", "(no preset)" },
        RestoreCase { "none", "factory", "Snare to Pad" },
        RestoreCase { "none", "user's values", "(no preset)" },
        RestoreCase { "none", "nothing", "(no preset)" },
        RestoreCase { "factory", "same", "Kick to Bass - Heavy" },
        RestoreCase { "factory", "refused", "Kick to Bass - Heavy" },
        RestoreCase { "factory", "empty", "Kick to Bass - Heavy" },
        RestoreCase { "factory", "factory", "Snare to Pad" },
        RestoreCase { "factory", "user's values", "(no preset)" },
        RestoreCase { "factory", "nothing", "(no preset)" },
        RestoreCase { "user", "same", "Mine" },
        RestoreCase { "user", "refused", "Mine" },
        RestoreCase { "user", "empty", "Mine" },
        RestoreCase { "user", "factory", "Snare to Pad" },
        RestoreCase { "user", "user's values", "Mine" },
        RestoreCase { "user", "nothing", "(no preset)" },
        RestoreCase { "user modified", "same", "Mine *" },
        RestoreCase { "user modified", "refused", "Mine *" },
        RestoreCase { "user modified", "empty", "Mine *" },
        RestoreCase { "user modified", "user's values", "Mine" },
        RestoreCase { "user modified", "nothing", "(no preset)" }));
}

namespace
{
/** Points XDG_CONFIG_HOME elsewhere for one test and puts the test binary's value back. */
class ConfigHomeOverride
{
public:
    // Keeps the previous value, then overwrites it.
    explicit ConfigHomeOverride (const juce::String& value) : before (std::getenv ("XDG_CONFIG_HOME"))
    {
        ::setenv ("XDG_CONFIG_HOME", value.toRawUTF8(), 1);
    }

    // Puts the kept value back when the scope ends.
    ~ConfigHomeOverride() { ::setenv ("XDG_CONFIG_HOME", before.c_str(), 1); }

private:
    std::string before;
};

// The path below the config folder where presets live.
const juce::String presetsBelowConfig = "Velmora/Quellspan/Presets";

TEST_F (PresetManagerTest, PresetsGoToXdgConfigHomeAndThoseSavedInDotConfigAreStillListed)
{
    const auto home = juce::File (juce::String (std::getenv ("HOME")));
    // The earlier folder under ~/.config, while XDG_CONFIG_HOME points to ~/elsewhere.
    const auto earlierFolder = home.getChildFile (".config").getChildFile (presetsBelowConfig);
    const auto configHome = home.getChildFile ("elsewhere");
    const ConfigHomeOverride xdg (configHome.getFullPathName());
    const auto folder = configHome.getChildFile (presetsBelowConfig);

    // "Both" was saved in each folder: the one in the current folder is listed.
    ASSERT_TRUE (earlierFolder.createDirectory());
    ASSERT_TRUE (folder.createDirectory());
    // Old exists only in the earlier folder. Both exists in both, with depth 4 there and 5 in the
    // current one.
    ASSERT_TRUE (earlierFolder.getChildFile ("Old.velmorapreset").replaceWithText (presetFileText (R"(<PARAM id="depth" value="3"/>)")));
    ASSERT_TRUE (earlierFolder.getChildFile ("Both.velmorapreset").replaceWithText (presetFileText (R"(<PARAM id="depth" value="4"/>)")));
    ASSERT_TRUE (folder.getChildFile ("Both.velmorapreset").replaceWithText (presetFileText (R"(<PARAM id="depth" value="5"/>)")));

    {
        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        EXPECT_EQ (manager.getUserPresetDirectory(), folder);
        // Both appears once and Old is added from the earlier folder.
        ASSERT_EQ (presetNames (manager), juce::StringArray ({ "Both", "Old" }));

        // Index 0 must load the current folder's Both (depth 5), index 1 the earlier folder's Old
        // (depth 3).
        const std::vector<std::pair<int, float>> loads { { 0, 5.0f }, { 1, 3.0f } };
        for (const auto& [index, depth] : loads)
        {
            manager.loadUserPreset (index);
            EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), depth) << manager.getUserPresets()[(size_t) index].file.getFullPathName();
        }

        ASSERT_TRUE (manager.trySaveUserPreset ("New").wasOk());
        EXPECT_TRUE (folder.getChildFile ("New.velmorapreset").existsAsFile());
        // Saving writes only to the current folder.
        EXPECT_FALSE (earlierFolder.getChildFile ("New.velmorapreset").exists()) << "nothing new is saved in ~/.config";
        EXPECT_EQ (presetNames (manager), juce::StringArray ({ "Both", "New", "Old" }));
    }

    configHome.deleteRecursively();
}

TEST (PresetFolders, XdgConfigHomeIsTakenWhenAbsoluteAndTheHomeFolderIsUsable)
{
    const auto home = juce::String (std::getenv ("HOME"));
    const auto dotConfig = juce::File (home).getChildFile (".config");

    struct Case
    {
        const char* name;
        const char* homeValue; // nullptr: the test's own
        const char* configHome;
        // An empty File means no such folder.
        juce::File expected;
        juce::File earlier;
    };
    // Readings: an absolute value is used, with ~/.config kept as the earlier folder. One equal to
    // ~/.config leaves no separate earlier folder, and an empty or relative value falls back to
    // ~/.config. A relative HOME gives no folder at all, even with an absolute value.
    const std::vector<Case> cases {
        { "absolute", nullptr, "/srv/config", juce::File ("/srv/config"), dotConfig },
        { "the same as ~/.config", nullptr, dotConfig.getFullPathName().toRawUTF8(), dotConfig, {} },
        { "empty", nullptr, "", dotConfig, {} },
        { "relative", nullptr, "config", dotConfig, {} },
        { "absolute, with a relative home", "relative/home", "/srv/config", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ConfigHomeOverride xdg (c.configHome);
        ::setenv ("HOME", c.homeValue != nullptr ? c.homeValue : home.toRawUTF8(), 1);
        EXPECT_EQ (QSP::userConfigFolder(), c.expected);
        EXPECT_EQ (QSP::earlierUserConfigFolder(), c.earlier);
        // The preset folder follows the config folder, and is empty when there is none.
        EXPECT_EQ (QSP::PresetFiles::userPresetFolder(),
                   c.expected == juce::File() ? juce::File() : c.expected.getChildFile (presetsBelowConfig));
        ::setenv ("HOME", home.toRawUTF8(), 1);
    }
}
} // namespace
