/*
 * Tests the preset manager, which saves user presets under cleaned-up file names, lists and loads
 * preset files from the user preset folder, tracks which factory or user preset is current and
 * whether it is modified, and tells listeners when that changes. Each test starts from an empty
 * preset folder through the WithEmptyPresetFolder fixture and builds a fresh processor, whose
 * manager scans the folder and creates it when missing. State is read through stateOf and compared
 * with PresetState values given in the order factory index, user index, modified flag, shown name.
 * RecordingListener records the state and thread of every notification. A parameter change made
 * off the message thread is only evaluated on the message thread: by the message loop, by
 * handlePendingParameterChanges, or before a load that follows it.
 */
#include "PresetTestSupport.h"

#include <thread>

namespace
{
using namespace qsp::test;

// The names of the user presets, in the order the manager lists them.
juce::StringArray presetNames (const PresetManager& m)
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
    for (const auto& file : userPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());
    // Sorted here so the comparisons do not depend on the order in which the file system returns
    // entries.
    names.sort (false);
    return names;
}

/** A file of the preset folder by name; getChildFile would read a name starting with "~" as a home folder. */
juce::File presetFolderFile (const juce::String& fileName)
{
    return juce::File (userPresetFolder().getFullPathName() + juce::File::getSeparatorString() + fileName);
}

// Wraps the PARAM elements in a root element, with the XML declaration, the blank line and the CR
// LF line ends that a saved preset has; rootTag lets a test write another root.
juce::String presetFileText (const juce::String& params, const juce::String& rootTag = "PARAMETERS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + rootTag + ">" + params + "</" + rootTag + ">\r\n";
}

// The same values as factory preset 5, so a user preset holding them is equal to that factory
// preset.
const juce::String factory5Values = R"(<PARAM id="sensitivity" value="-45"/><PARAM id="depth" value="12"/>)"
                                    R"(<PARAM id="attack" value="5"/><PARAM id="release" value="180"/>)"
                                    R"(<PARAM id="autoSensitivity" value="0"/><PARAM id="autoRelease" value="0"/>)"
                                    R"(<PARAM id="activeRangeLow" value="200"/><PARAM id="activeRangeHigh" value="6000"/>)"
                                    R"(<PARAM id="outputGainDb" value="1"/><PARAM id="mix" value="100"/>)"
                                    R"(<PARAM id="stereoSidechainMode" value="0"/>)";

using PresetManagerTest = WithEmptyPresetFolder;

TEST_F (PresetManagerTest, FreshInstanceHasNoCurrentPresetUntilAValueChanges)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    // A fresh manager equals a default PresetState, with neither a factory nor a user preset
    // current.
    EXPECT_EQ (stateOf (manager), PresetState {});
    EXPECT_TRUE (userPresetFolder().isDirectory()) << "the scan creates the folder";

    RecordingListener listener (manager);
    // releaseMs 300 matches no preset, so nothing changes; moving back to 100 matches factory
    // preset 0, which becomes current with one notification.
    setParameter (p, ID::releaseMs, 300.0f);
    EXPECT_EQ (stateOf (manager), PresetState {}) << "no preset to mark modified";
    EXPECT_TRUE (listener.seen.empty());

    setParameter (p, ID::releaseMs, 100.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }));
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, SavingSanitisesTheFileNameAndKeepsTheTypedName)
{
    struct Case { juce::String typed; juce::String fileName; };  // empty fileName: nothing is written
    const auto longPlain = juce::String::repeatedString ("x", 200);
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 60);
    const std::vector<Case> cases {
        { "  My Preset: 2  ", "My Preset 2" },
        { "\t\"#@,;:<>*^|?\\/", "" },
        { "   ", "" },
        { "", "" },
        { "../../escape", "....escape" },
        { "~root", "~root" },
        { longPlain, longPlain.substring (0, 128) },
        // The last dot within the last 11 characters: the text before it is cut so the ending stays.
        { longPlain + ".mixdown", longPlain.substring (0, 120) + ".mixdown" },
        { longPlain + ".abcdefghij", longPlain.substring (0, 117) + ".abcdefghij" },
        // A dot further back does not count as an ending.
        { longPlain + ".abcdefghijk", longPlain.substring (0, 128) },
        // The limit counts characters, not bytes.
        { accented + longPlain, accented + longPlain.substring (0, 68) },
    };

    for (const auto& c : cases)
    {
        // Each case starts with no folder at all; the new processor's scan creates it again, so no
        // earlier file can show up.
        userPresetFolder().deleteRecursively();
        VelmoraQuellspanProcessor p;
        auto& manager = p.getPresetManager();
        RecordingListener listener (manager);

        const bool saved = manager.saveUserPreset (c.typed);

        if (c.fileName.isEmpty())
        {
            EXPECT_FALSE (saved) << c.typed;
            EXPECT_TRUE (filesInPresetFolder().isEmpty()) << c.typed;
            EXPECT_TRUE (listener.seen.empty()) << c.typed;
            EXPECT_EQ (stateOf (manager), PresetState {}) << c.typed;
            continue;
        }

        ASSERT_TRUE (saved) << c.typed;
        // The extension is added after the limit, so the 128 characters count the name alone.
        const auto expectedFile = c.fileName + PresetManager::fileExtension;
        EXPECT_EQ (filesInPresetFolder(), juce::StringArray { expectedFile }) << c.typed;

        const auto document = juce::parseXML (presetFolderFile (expectedFile));
        ASSERT_NE (document, nullptr) << c.typed;
        // The name stored inside the file is the trimmed typed text with its characters kept, not
        // the cleaned-up file name.
        EXPECT_EQ (document->getStringAttribute ("velmoraPresetName"), c.typed.trim());

        // The new file becomes user preset 0 and the shown name is the typed one until the preset
        // is loaded again.
        EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, c.typed.trim() }));
        ASSERT_EQ (listener.seen.size(), 2u) << "once for the scan, once for the new current preset";
        EXPECT_EQ (listener.seen[0].state, PresetState {});
    }
}

TEST_F (PresetManagerTest, SavedNameShowsUntilThePresetIsLoadedFromTheList)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    setParameter (p, ID::depth, 10.0f);

    ASSERT_TRUE (manager.saveUserPreset ("  My Preset: 2 "));
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "My Preset: 2" }));

    // A load from the list shows the file name, so the colon the saved name had is gone.
    manager.loadUserPreset (0);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "My Preset 2" }));
}

TEST_F (PresetManagerTest, SavedFileIsTheParameterTreeWithNameAndFormat)
{
    VelmoraQuellspanProcessor p;
    setNonDefaultValues (p);
    ASSERT_TRUE (p.getPresetManager().saveUserPreset ("Bus"));

    const auto text = userPresetFolder().getChildFile ("Bus.velmorapreset").loadFileAsString();
    // The file begins with the declaration and one blank line, and every line end, once CR LF
    // pairs are removed, leaves no bare LF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS ")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "CR LF line ends";

    const auto document = juce::parseXML (text);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetName"), "Bus");
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetFormat"), "1");
    // 11 children: one PARAM element for each value saved.
    EXPECT_EQ (document->getNumChildElements(), 11);
    EXPECT_NEAR (document->getChildByAttribute ("id", ID::mix)->getDoubleAttribute ("value"), 63.2, 1.0e-4);
    // Only the final file may remain; any file written on the way must be gone.
    EXPECT_EQ (filesInPresetFolder(), juce::StringArray { "Bus.velmorapreset" }) << "no temporary file left";
}

TEST_F (PresetManagerTest, SavingUnderAnExistingNameReplacesThatFileAndMakesItCurrent)
{
    writePresetFile ("Alpha", presetFileText (R"(<PARAM id="depth" value="1"/>)"));
    writePresetFile ("Zulu", presetFileText (R"(<PARAM id="depth" value="2"/>)"));
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    // bass is written after the scan, so the first save adds Bass and lists four files: Alpha,
    // bass, Bass and Zulu. The second save replaces Bass rather than adding a fifth.
    writePresetFile ("bass", presetFileText (R"(<PARAM id="depth" value="3"/>)"));

    setParameter (p, ID::depth, 20.0f);
    ASSERT_TRUE (manager.saveUserPreset ("Bass"));  // a new file, next to "bass"
    setParameter (p, ID::depth, 21.0f);
    ASSERT_TRUE (manager.saveUserPreset ("Bass"));

    EXPECT_EQ (presetNames (manager).size(), 4);
    // The index is looked up rather than assumed, because bass and Bass sit next to each other in
    // a listing that ignores case.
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
    // The file carries its own name and format attributes. After a load and a save, each must
    // appear once, with the name first and holding the new name.
    writePresetFile ("Old", R"(<PARAMETERS velmoraPresetName="Old: one" velmoraPresetFormat="1"><PARAM id="depth" value="4"/></PARAMETERS>)");
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadUserPreset (0);
    ASSERT_TRUE (manager.saveUserPreset ("New"));

    const auto document = juce::parseXML (userPresetFolder().getChildFile ("New.velmorapreset"));
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getNumAttributes(), 2);
    EXPECT_EQ (document->getAttributeName (0), "velmoraPresetName");
    EXPECT_EQ (document->getAttributeValue (0), "New");
    EXPECT_EQ (document->getStringAttribute ("velmoraPresetFormat"), "1");
}

TEST_F (PresetManagerTest, FailedSaveChangesNothingAndLeavesNoTemporaryFile)
{
    // A folder where the preset file would go: the file cannot be moved over it.
    const auto blocker = userPresetFolder().getChildFile ("Blocked.velmorapreset");
    // Creating a file inside it turns Blocked.velmorapreset into a folder, which the saved file
    // cannot replace.
    ASSERT_TRUE (blocker.getChildFile ("inside.txt").create().wasOk());

    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (2);
    RecordingListener listener (manager);

    EXPECT_FALSE (manager.saveUserPreset ("Blocked"));
    // The failed save leaves the factory preset that was loaded current and sends no notification.
    EXPECT_EQ (stateOf (manager), (PresetState { 2, -1, false, "Kick to Bass - Loose" }));
    EXPECT_TRUE (listener.seen.empty());
    EXPECT_TRUE (blocker.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (filesInPresetFolder(), juce::StringArray { "Blocked.velmorapreset" });
}

TEST_F (PresetManagerTest, ListingIsSortedIgnoringCaseAndHoldsOnlyPresetFiles)
{
    // Only files with the preset extension that lie directly in the folder are listed. The text
    // file, the folder named like a preset and the preset in a subfolder are all left out.
    for (const auto* name : { "drums", "Bass", "ambient" })
        writePresetFile (name, presetFileText (""));
    userPresetFolder().getChildFile ("notes.txt").replaceWithText ("x");
    userPresetFolder().getChildFile ("folder.velmorapreset").createDirectory();
    userPresetFolder().getChildFile ("deeper").getChildFile ("inner.velmorapreset").create();

    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    // Sorted ignoring case: ambient, then Bass, then drums.
    EXPECT_EQ (presetNames (manager), juce::StringArray ({ "ambient", "Bass", "drums" }));
    EXPECT_EQ (manager.getUserPresets()[1].file, userPresetFolder().getChildFile ("Bass.velmorapreset"));

    RecordingListener listener (manager);
    writePresetFile ("cello", presetFileText (""));
    // A refresh picks up the file written after the scan and notifies once.
    manager.refreshUserPresets();
    EXPECT_EQ (presetNames (manager), juce::StringArray ({ "ambient", "Bass", "cello", "drums" }));
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, FilesThatAreNoPresetAreListedButDoNotLoad)
{
    struct Case { const char* name; juce::String content; };
    // Each content fails to be a preset in its own way: a wrapped saved state, another root, no
    // XML, nothing at all, and an unclosed root.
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
        VelmoraQuellspanProcessor p;
        auto& manager = p.getPresetManager();
        // A factory preset with a changed depth gives a modified state. A load that does not apply
        // must leave both the values and that state unchanged.
        manager.loadFactoryPreset (4);
        setParameter (p, ID::depth, 7.0f);
        const auto values = parameterValues (p);
        const auto state = stateOf (manager);
        RecordingListener listener (manager);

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
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    setNonDefaultValues (p);
    auto expected = parameterValues (p);

    // Read at load time, not at scan time; missing parameters keep their values.
    file.replaceWithText (R"(<parameters velmoraPresetName="Part: one"><PARAM id="depth" value="9"/><PARAM id="mix" value="40"/></parameters>)");
    RecordingListener listener (manager);
    manager.loadUserPreset (0);

    // depth and mix are entries 1 and 8 of parameterValues. Every other value keeps what
    // setNonDefaultValues set, because the file names only these two. The lowercase root tag loads
    // too.
    expected[1] = 9.0f;
    expected[8] = 40.0f;
    EXPECT_EQ (parameterValues (p), expected);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Part" }));
    ASSERT_EQ (listener.seen.size(), 1u);

    // The file's attributes become part of the parameter tree and travel on into saved states.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getChildElement (0)->getStringAttribute ("velmoraPresetName"), "Part: one");

    // An index below zero or past the one listed preset changes nothing and notifies no one.
    for (int index : { -1, 1, 100 })
    {
        manager.loadUserPreset (index);
        EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Part" })) << index;
    }
    EXPECT_EQ (listener.seen.size(), 1u);
}

TEST_F (PresetManagerTest, ModifiedMarkFollowsChangesAwayFromAndBackToAFactoryPreset)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    // Factory preset 3 has depth 30, which the changes below leave and then return to.
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    setParameter (p, ID::depth, 29.9f);
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));
    // A second change while the state is already modified sends no notification.
    setParameter (p, ID::depth, 29.5f);
    EXPECT_EQ (listener.seen.size(), 1u) << "already modified: nobody is told again";

    setParameter (p, ID::depth, 30.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));
    EXPECT_EQ (listener.seen.size(), 2u);
}

TEST_F (PresetManagerTest, UserPresetEqualToAFactoryPresetGivesWayToItOnlyAfterAChange)
{
    writePresetFile ("Like Pop", presetFileText (factory5Values));
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    RecordingListener listener (manager);

    // Loaded by hand, the user preset is current even though its values equal factory preset 5.
    manager.loadUserPreset (0);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Like Pop" }));

    setParameter (p, ID::autoSensitivity, 1.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, true, "Like Pop" }));

    // Changed and changed back, the values are matched against the factory presets, so factory
    // preset 5 takes over. That makes three notifications: load, modified, switch.
    setParameter (p, ID::autoSensitivity, 0.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 5, -1, false, "Vocal to Bed - Pop" }));
    EXPECT_EQ (listener.seen.size(), 3u);
}

TEST_F (PresetManagerTest, ChangedUserPresetStaysModifiedWhenChangedBack)
{
    writePresetFile ("Mine", presetFileText (R"(<PARAM id="depth" value="13"/>)"));
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadUserPreset (0);

    // Unlike a factory preset, a changed user preset stays modified when its value returns; only
    // loading it again clears the mark.
    setParameter (p, ID::depth, 14.0f);
    setParameter (p, ID::depth, 13.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, true, "Mine" }));

    manager.loadUserPreset (0);
    EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "Mine" }));
}

TEST_F (PresetManagerTest, ListenersAreAddedOnceAndToldInOrder)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    std::vector<int> calls;

    struct Tagged final : PresetManager::Listener
    {
        Tagged (std::vector<int>& c, int t) : calls (c), tag (t) {}
        void presetStateChanged() override { calls.push_back (tag); }
        std::vector<int>& calls;
        int tag;
    };
    Tagged first (calls, 1), second (calls, 2);
    manager.addListener (&first);
    manager.addListener (&second);
    // Adding first a second time has no effect, so each change calls first and then second exactly
    // once.
    manager.addListener (&first);

    manager.loadFactoryPreset (1);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));

    manager.removeListener (&first);
    manager.loadFactoryPreset (2);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 2 }));
    manager.removeListener (&second);
}

// Host automation and state restores may arrive on any thread, the audio thread included. The manager is
// only ever touched on the message thread: such a change is evaluated there, shortly after.
TEST_F (PresetManagerTest, ChangeFromAnotherThreadIsEvaluatedOnTheMessageThread)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    // The change made on another thread is only queued; the manager's state and its listeners wait
    // for the message thread.
    std::thread host ([&] { setParameter (p, ID::depth, 29.9f); });
    host.join();
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }))
        << "nothing happens until the message thread gets to it";
    EXPECT_TRUE (listener.seen.empty());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! listener.seen.empty(); }));
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));

    std::thread back ([&] { setParameter (p, ID::depth, 30.0f); });
    back.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.seen.size() == 2; }));
    EXPECT_EQ (stateOf (manager), (PresetState { 3, -1, false, "Kick to Bass - Heavy" }));

    for (const auto& seen : listener.seen)
        EXPECT_TRUE (seen.onMessageThread);
}

TEST_F (PresetManagerTest, StateRestoredOnAnotherThreadIsEvaluatedOnceOnTheMessageThread)
{
    VelmoraQuellspanProcessor source;
    source.getPresetManager().loadFactoryPreset (5);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    RecordingListener listener (manager);

    std::thread host ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();
    EXPECT_TRUE (listener.seen.empty());

    // A direct call evaluates the queued restore at once and on this thread; a second call finds
    // nothing left.
    manager.handlePendingParameterChanges();
    EXPECT_EQ (stateOf (manager), (PresetState { 5, -1, false, "Vocal to Bed - Pop" }));
    ASSERT_EQ (listener.seen.size(), 1u);
    EXPECT_TRUE (listener.seen[0].onMessageThread);

    manager.handlePendingParameterChanges();
    EXPECT_EQ (listener.seen.size(), 1u) << "nothing left to evaluate";
}

TEST_F (PresetManagerTest, PendingChangeIsEvaluatedBeforeALoadThatFollowsIt)
{
    VelmoraQuellspanProcessor p;
    auto& manager = p.getPresetManager();
    manager.loadFactoryPreset (3);
    RecordingListener listener (manager);

    std::thread host ([&] { setParameter (p, ID::depth, 29.9f); });
    host.join();
    // The load first evaluates the pending change, so listeners see factory preset 3 marked
    // modified before factory preset 7 is loaded.
    manager.loadFactoryPreset (7);

    ASSERT_EQ (listener.seen.size(), 2u);
    EXPECT_EQ (listener.seen[0].state, (PresetState { 3, -1, true, "Kick to Bass - Heavy" }));
    EXPECT_EQ (listener.seen[1].state, (PresetState { 7, -1, false, "Snare to Pad" }));

    manager.handlePendingParameterChanges();
    EXPECT_EQ (listener.seen.size(), 2u);
}
}
