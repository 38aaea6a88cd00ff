// Preset folders that hold things other than presets: FIFOs, links, huge or growing files, and files that
// change between the scan and the load. Only FIFOs, links and files in temporary folders, never a device.
#include "PresetTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace qsp::test;
namespace fs = std::filesystem;

const juce::String depth12Mix50 = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                  "\r\n\r\n"
                                  R"(<PARAMETERS><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/></PARAMETERS>)"
                                  "\r\n";

/** What a folder holds, by name: the entry's own type (links not followed), size and contents of files. */
std::map<std::string, std::string> snapshot (const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    if (! fs::exists (folder))
        return entries;

    for (const auto& entry : fs::directory_iterator (folder))
    {
        const auto status = entry.symlink_status();
        // The entry's own type, read with symlink_status so links are never followed, heads each
        // description. A file swapped for a FIFO, a link or a folder under the same name then
        // compares unequal.
        std::string description = std::to_string ((int) status.type());
        if (fs::is_symlink (status))
            description += " -> " + fs::read_symlink (entry.path()).string();
        else if (fs::is_regular_file (status))
            description += " size " + std::to_string (fs::file_size (entry.path()))
                         + " hash " + std::to_string (juce::File (entry.path().string()).hashCode64());
        // Keyed by bare file name in an ordered map, so two snapshots compare equal regardless of
        // directory iteration order.
        entries[entry.path().filename().string()] = description;
    }
    return entries;
}

void makeFifo (const fs::path& path)
{
    // Mode 0600 keeps the FIFO to the current user. mkfifo fails if anything already exists at the
    // path, which is why the after-scan cases remove the preset before making one.
    if (::mkfifo (path.c_str(), 0600) != 0)
        throw std::runtime_error ("cannot make FIFO " + path.string());
}

/** A file of the given size that takes no room on disk. */
void makeSparseFile (const fs::path& path, std::uintmax_t size)
{
    // create makes an empty file and resize_file extends it without writing data. With 1 << 34
    // that is a 16 GiB length, far past the cap.
    juce::File (path.string()).create();
    fs::resize_file (path, size);
}

/** A preset file of exactly the given size: the document followed by white space. */
void makePaddedPreset (const fs::path& path, size_t size)
{
    auto text = depth12Mix50.toStdString();
    // resize pads with spaces when size is larger than the text and cuts it when smaller. cap + 1
    // gives a file exactly one byte over the limit, cap one exactly at it.
    text.resize (size, ' ');
    juce::File (path.string()).replaceWithData (text.data(), text.size());
}

/** Opens the write end of every FIFO after a while, which frees a reader blocked on one; says whether it had
    to. Without a blocked reader the open fails at once and nothing happens. */
class FifoUnblocker
{
public:
    // The thread starts inside the constructor and captures this, so it depends on every other
    // member being constructed first.
    explicit FifoUnblocker (std::vector<fs::path> fifos)
        : thread ([this, fifos = std::move (fifos)]
        {
            std::unique_lock lock (mutex);
            // Waits at most three seconds. If finish() has set finished by then, the predicate
            // holds and the thread leaves without opening anything; spurious wakeups are absorbed
            // by the predicate.
            if (finishedInTime.wait_for (lock, std::chrono::seconds (3), [this] { return finished; }))
                return;

            for (const auto& fifo : fifos)
            {
                // O_NONBLOCK makes a write-open of a FIFO with no reader fail at once instead of
                // waiting. With a reader stuck in its own open, this open succeeds and releases
                // it.
                const auto fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    // Set whenever an open succeeds; the descriptor is closed straight away.
                    fired = true;
                    ::close (fd);
                }
            }
        })
    {
    }

    /** True when a reader was blocked on a FIFO. */
    bool finish()
    {
        {
            // finished is written under the mutex, so the waiting predicate cannot miss it between
            // its check and its sleep.
            const std::lock_guard lock (mutex);
            finished = true;
        }
        finishedInTime.notify_all();
        // Destroying a joinable std::thread terminates the program, so finish() must be called
        // once on each instance before it goes out of scope.
        thread.join();
        // Read after join, so the worker's last write is visible.
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable finishedInTime;
    bool finished = false;
    std::atomic<bool> fired { false };
    // Declared last so the members the lambda uses are constructed before the thread starts and
    // destroyed after it has been joined.
    std::thread thread;
};

class HostilePresetFiles : public WithEmptyPresetFolder
{
protected:
    void SetUp() override
    {
        WithEmptyPresetFolder::SetUp();
        // createTempFile supplies an unused path in the temporary folder. It becomes a folder for
        // link targets and FIFOs that lie outside the preset folder.
        outside = fs::path (juce::File::createTempFile ("").getFullPathName().toStdString());
        fs::create_directories (outside);
        // The preset folder is created so cases can place entries in it before any processor
        // exists.
        fs::create_directories (folder());
    }

    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing during teardown. The base
        // TearDown runs last, reversing SetUp's order.
        std::error_code ignored;
        fs::remove_all (outside, ignored);
        WithEmptyPresetFolder::TearDown();
    }

    static fs::path folder() { return fs::path (userPresetFolder().getFullPathName().toStdString()); }
    // presetPath ("hostile") is the file the scan should list under the name "hostile".
    static fs::path presetPath (const std::string& name) { return folder() / (name + QSP::PresetFiles::fileExtension); }

    fs::path outside;
};

TEST_F (HostilePresetFiles, OnlyRegularFilesWithinTheCapAreListedAndRead)
{
    using Setup = std::function<void (const fs::path& preset, const fs::path& outside)>;
    const Setup nothing = [] (const fs::path&, const fs::path&) {};

    // beforeScan shapes the folders before the processor's scan, and afterScan alters them between
    // the scan and the load. listed says whether the scan shows one entry; loads says whether
    // loading index 0 applies depth 12 and mix 50.
    struct Case
    {
        const char* name;
        Setup beforeScan, afterScan;
        bool listed, loads;
    };

    const auto cap = QSP::PresetFiles::maxFileBytes;
    // The last three cases pass the scan as a 300-byte preset and change afterwards, so the load
    // must check the entry again rather than trust what the scan saw.
    const std::vector<Case> cases {
        { "FIFO named like a preset", [] (auto& p, auto&) { makeFifo (p); }, nothing, false, false },
        { "link to a FIFO", [] (auto& p, auto& o) { makeFifo (o / "fifo"); fs::create_symlink (o / "fifo", p); },
          nothing, false, false },
        { "link to a file far beyond the cap, as a link to an endless device would be",
          [] (auto& p, auto& o) { makeSparseFile (o / "huge", std::uintmax_t { 1 } << 34); fs::create_symlink (o / "huge", p); },
          nothing, false, false },
        { "file one byte beyond the cap", [cap] (auto& p, auto&) { makePaddedPreset (p, cap + 1); }, nothing, false, false },
        { "dangling link", [] (auto& p, auto& o) { fs::create_symlink (o / "gone", p); }, nothing, false, false },
        { "folder named like a preset", [] (auto& p, auto&) { fs::create_directory (p); }, nothing, false, false },
        { "file exactly at the cap", [cap] (auto& p, auto&) { makePaddedPreset (p, cap); }, nothing, true, true },
        { "link to a preset kept elsewhere",
          [] (auto& p, auto& o) { makePaddedPreset (o / "real", 300); fs::create_symlink (o / "real", p); },
          nothing, true, true },
        { "replaced by a FIFO after the scan", [] (auto& p, auto&) { makePaddedPreset (p, 300); },
          [] (auto& p, auto&) { fs::remove (p); makeFifo (p); }, true, false },
        { "replaced by a link to a FIFO after the scan", [] (auto& p, auto&) { makePaddedPreset (p, 300); },
          [] (auto& p, auto& o) { fs::remove (p); makeFifo (o / "fifo"); fs::create_symlink (o / "fifo", p); }, true, false },
        { "grown beyond the cap after the scan", [] (auto& p, auto&) { makePaddedPreset (p, 300); },
          [cap] (auto& p, auto&) { fs::resize_file (p, cap + 1); }, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both folders are emptied and remade for each case, so a FIFO or link left by the
        // previous case cannot be listed or block this one.
        fs::remove_all (folder());
        fs::remove_all (outside);
        fs::create_directories (folder());
        fs::create_directories (outside);
        const auto preset = presetPath ("hostile");
        c.beforeScan (preset, outside);

        // Started before the processor exists, since its scan may already open a FIFO. It covers
        // both places where cases put one.
        FifoUnblocker unblocker ({ preset, outside / "fifo" });
        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        // Factory preset 4 with depth moved to 7 gives a known modified state that a refused load
        // must leave exactly as it was.
        manager.loadFactoryPreset (4);
        setParameter (p, ID::depth, 7.0f);
        const auto values = parameterValues (p);
        const auto state = stateOf (manager);

        EXPECT_EQ (manager.getUserPresets().size(), c.listed ? 1u : 0u);
        c.afterScan (preset, outside);
        // Taken after afterScan, so only what the load and the refresh do is compared.
        const auto folderBefore = snapshot (folder());
        const auto outsideBefore = snapshot (outside);

        // Index 0 is the single listed entry; when nothing was listed it is out of range and must
        // change nothing.
        manager.loadUserPreset (0);
        manager.refreshUserPresets();

        // Joins the watcher on every iteration. False means no open succeeded after the three
        // seconds.
        EXPECT_FALSE (unblocker.finish()) << "a FIFO was opened and blocked";
        if (c.loads)
        {
            EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f);
            EXPECT_FLOAT_EQ (parameterValue (p, ID::mix), 50.0f);
            // User index 0, not modified, named after the file because the document holds no name
            // attribute.
            EXPECT_EQ (stateOf (manager), (PresetState { -1, 0, false, "hostile" }));
        }
        else
        {
            EXPECT_EQ (parameterValues (p), values);
            EXPECT_EQ (stateOf (manager), state);
        }
        EXPECT_EQ (snapshot (folder()), folderBefore) << "nothing left behind, no input changed";
        EXPECT_EQ (snapshot (outside), outsideBefore);
    }
}

/** Restores the processor's saved state into a fresh instance: what a project reload does. */
std::vector<float> valuesAfterProjectReload (QSP::PluginProcessor& p)
{
    juce::MemoryBlock block;
    // Round-trips the saved state into a second processor, so text that does not survive
    // serialising and parsing shows up as different values.
    p.getStateInformation (block);
    QSP::PluginProcessor reloaded;
    reloaded.setStateInformation (block.getData(), (int) block.getSize());
    return parameterValues (reloaded);
}

TEST_F (HostilePresetFiles, ControlCharactersSurviveSavingLoadingAndAProjectReload)
{
    struct Case { const char* name; std::string nameAttribute; };
    // The first and last names put raw control characters into the attribute, the second a
    // character reference for escape.
    const std::vector<Case> cases {
        { "raw escape character", "a\x1b[31mred" },
        { "escape character as JUCE writes it", "a&#27;[31mred" },
        { "every control character", [] { std::string s; for (char c = 1; c < 32; ++c) s += c; return s; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fs::remove_all (folder());
        fs::create_directories (folder());
        // No XML declaration: the file is just the PARAMETERS element with name and format
        // attributes.
        const auto text = R"(<PARAMETERS velmoraPresetName=")" + c.nameAttribute
                        + R"(" velmoraPresetFormat="1"><PARAM id="depth" value="12"/><PARAM id="mix" value="50"/></PARAMETERS>)";
        juce::File (presetPath ("shared").string()).replaceWithData (text.data(), text.size());

        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        manager.loadUserPreset (0);
        // ASSERT so the reload comparison only runs once the preset was actually applied.
        ASSERT_FLOAT_EQ (parameterValue (p, ID::depth), 12.0f);

        EXPECT_EQ (valuesAfterProjectReload (p), parameterValues (p));
    }
}

TEST_F (HostilePresetFiles, ValueTextsThatAreNoNumbersAreDropped)
{
    for (const auto& [name, valueText] : nonNumericValueTexts())
    {
        SCOPED_TRACE (name);
        fs::remove_all (folder());
        fs::create_directories (folder());
        // Each value text from nonNumericValueTexts is put on every parameter of the file.
        const auto text = parametersAllValued (valueText, R"( velmoraPresetName="odd" velmoraPresetFormat="1")");
        juce::File (presetPath ("odd").string()).replaceWithData (text.data(), text.size());

        QSP::PluginProcessor p;
        // Non-default values make a silent reset to defaults visible as a change.
        setNonDefaultValues (p);
        const auto before = parameterValues (p);
        auto& manager = p.getPresetManager();
        // The file is still listed; only its values are refused.
        ASSERT_EQ (manager.getUserPresets().size(), 1u);
        manager.loadUserPreset (0);
        EXPECT_EQ (parameterValues (p), before);
    }
}

TEST_F (HostilePresetFiles, PresetSavedUnderANameWithControlCharactersLoadsBack)
{
    for (const auto& typed : { juce::String ("tab\there"), juce::String ("esc\x1b" "ape"),
                                      juce::String ("line\r\nbreak"), juce::String ("bell\x07") })
    {
        SCOPED_TRACE (typed.toStdString());
        // Removing the folder makes each save create it afresh.
        fs::remove_all (folder());

        QSP::PluginProcessor p;
        auto& manager = p.getPresetManager();
        setParameter (p, ID::depth, 21.0f);
        ASSERT_TRUE (manager.saveUserPreset (typed));

        // Moving depth to 3 after saving means reading 21 back proves the file was loaded.
        setParameter (p, ID::depth, 3.0f);
        ASSERT_EQ (manager.getUserPresets().size(), 1u);
        manager.loadUserPreset (0);
        EXPECT_FLOAT_EQ (parameterValue (p, ID::depth), 21.0f);
        EXPECT_EQ (manager.getCurrentUserIndex(), 0);
        EXPECT_FALSE (manager.isModified());
        EXPECT_EQ (valuesAfterProjectReload (p), parameterValues (p));
    }
}

TEST_F (HostilePresetFiles, APresetThatWouldSaveBeyondTheCapIsNotWritten)
{
    // A state may carry a long attribute (it travels on); saved as a preset it would be skipped by the scan.
    QSP::PluginProcessor p;
    // A notes property of maxFileBytes characters alone pushes the saved document past the cap.
    // The save must refuse instead of writing a file the scan would skip.
    p.getParameterTree().state.setProperty ("notes", juce::String::repeatedString ("n", (int) QSP::PresetFiles::maxFileBytes),
                                            nullptr);
    auto& manager = p.getPresetManager();
    EXPECT_FALSE (manager.saveUserPreset ("Long"));
    // A folder that was never created also gives an empty snapshot.
    EXPECT_TRUE (snapshot (folder()).empty());

    // With the same property shortened, the same name saves.
    p.getParameterTree().state.setProperty ("notes", "short", nullptr);
    EXPECT_TRUE (manager.saveUserPreset ("Long"));
    EXPECT_EQ (manager.getUserPresets().size(), 1u);
}
}
