#include "presets/PresetManager.h"
#include "presets/FactoryPresets.h"
#include "state/ParameterState.h"
#include "platform/RegularFile.h"
#include "state/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QSP
{

namespace
{
using QSP::Presets::FACTORY_PRESETS;
using QSP::Presets::FactoryPreset;


bool isFactoryIndex (int index) noexcept
{
    return index >= 0 && index < QSP::Presets::numFactoryPresets;
}

/** Sets each parameter to the preset's value, as single host-notifying changes without a gesture. */
void writeFactoryValues (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    for (const auto& entry : QSP::Params::table)
        if (auto* parameter = tree.getParameter (entry.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (entry.get (preset.settings)));
}

/** The live real value of a parameter; NaN (which matches nothing) if the ID were missing. */
float liveValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id) noexcept
{
    if (const auto* raw = tree.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    return std::numeric_limits<float>::quiet_NaN();
}

/** The thread whose changes may be evaluated at once. Without a message manager (a command-line tool) the
    constructing thread owns the manager; on another thread than the message thread it stays unknown until
    the message thread first hands changes over (a tick, or a restore's), and every change is handed over
    meanwhile. */
juce::Thread::ThreadID ownerThreadAtConstruction()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return juce::Thread::getCurrentThreadId();
    return nullptr;
}

} // namespace

//==============================================================================
PresetManager::ParamListener::ParamListener (juce::AudioProcessorValueTreeState& t, const juce::String& id,
                                             PresetManager& o)
    : tree (t), paramID (id), owner (o)
{
    tree.addParameterListener (paramID, this);
}

PresetManager::ParamListener::~ParamListener()
{
    tree.removeParameterListener (paramID, this);
}

void PresetManager::ParamListener::parameterChanged (const juce::String&, float)
{
    owner.parameterChangedOnAnyThread();
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& t)
    : tree (t), messageThreadId (ownerThreadAtConstruction())
{
    handover->owner = this;

    for (const auto& entry : QSP::Params::table)
        paramListeners.push_back (std::make_unique<ParamListener> (tree, entry.id, *this));
}

PresetManager::~PresetManager()
{
    {
        const std::scoped_lock waitForAMessageInProgress (handover->lock);
        handover->owner = nullptr;
    }
    paramListeners.clear();
    tick.reset();
}

//==============================================================================
// Host automation and state restores may change parameters on any thread, including the audio thread.
// Such a change only raises a flag (no lock, no allocation); the message thread evaluates it shortly after.
static_assert (std::atomic<juce::Thread::ThreadID>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void PresetManager::parameterChangedOnAnyThread()
{
    if (juce::Thread::getCurrentThreadId() != messageThreadId.load (std::memory_order_relaxed)
        || restoresInProgress.load() > 0)
    {
        changePending.store (true, std::memory_order_release);
        return;
    }

    // On the message thread the change is evaluated at once, so editor and preset writes keep their order.
    // The evaluation reads the live values, so it also covers any change still pending from another thread.
    if (loading)
        return;

    changePending.store (false, std::memory_order_relaxed);
    trackParameterChange();
}

void PresetManager::stateRestoreBegins()
{
    // Restores that end before the message thread judges them count as one, from the values before the first.
    if (restoresInProgress.fetch_add (1) == 0 && ! restorePending.load())
    {
        const auto values = liveValues();
        for (size_t i = 0; i < values.size(); ++i)
            valuesBeforeRestore[i].store (values[i], std::memory_order_relaxed);
    }
}

void PresetManager::stateRestored()
{
    restorePending.store (true, std::memory_order_release);
    restoresInProgress.fetch_sub (1);

    if (juce::Thread::getCurrentThreadId() == messageThreadId.load (std::memory_order_relaxed))
        handlePendingParameterChanges();
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        judgeOnTheMessageThread(); // without waiting for a tick, which may not run
}

void PresetManager::handlePendingParameterChanges()
{
    if (restoresInProgress.load() > 0)
        return;

    if (restorePending.exchange (false, std::memory_order_acquire))
    {
        changePending.store (false, std::memory_order_relaxed);
        judgeRestore();
        return;
    }

    if (changePending.exchange (false, std::memory_order_acquire))
        trackParameterChange();
}

PresetManager::ParameterValues PresetManager::liveValues() const
{
    ParameterValues values;
    for (const auto* parameter : tree.processor.getParameters())
        if (values.size() < maxParameters)
            values.push_back (parameter->getValue());
    return values;
}

void PresetManager::judgeRestore()
{
    if (loading)
        return;

    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
    {
        if (matchesFactoryPreset (tree, i))
        {
            enterFactoryPreset (i);
            return;
        }
    }

    const auto values = liveValues();

    if (currentUserIndex >= 0 && values == currentUserValues)
    {
        if (modified)
        {
            modified = false;
            notifyListeners();
        }
        return;
    }

    ParameterValues before;
    for (size_t i = 0; i < values.size(); ++i)
        before.push_back (valuesBeforeRestore[i].load (std::memory_order_relaxed));

    if (values != before)
        leaveAnyPreset();
}

void PresetManager::leaveAnyPreset()
{
    if (! hasCurrentPreset() && ! modified)
        return;

    currentFactoryIndex = -1;
    currentUserIndex = -1;
    currentUserFile = juce::File();
    currentUserValues.clear();
    modified = false;
    currentPresetName.clear();
    notifyListeners();
}

void PresetManager::timerCallback()
{
    messageThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    handlePendingParameterChanges();
}

void PresetManager::judgeOnTheMessageThread()
{
    juce::MessageManager::callAsync ([weakHandover = std::weak_ptr<Handover> (handover)]
    {
        if (const auto h = weakHandover.lock())
        {
            const std::scoped_lock noDestructionMeanwhile (h->lock);
            if (h->owner != nullptr)
                h->owner->timerCallback();
        }
    });
}

void PresetManager::trackParameterChange()
{
    if (loading)
        return;

    for (int i = 0; i < QSP::Presets::numFactoryPresets; ++i)
    {
        if (! matchesFactoryPreset (tree, i))
            continue;

        if (currentFactoryIndex != i || currentUserIndex != -1 || modified)
            enterFactoryPreset (i);
        return;
    }

    if (! hasCurrentPreset() || modified)
        return;

    modified = true;
    notifyListeners();
}

template <typename WriteParameters>
void PresetManager::writeWhileLoading (WriteParameters&& writeParameters)
{
    handlePendingParameterChanges();
    {
        const juce::ScopedValueSetter<bool> ignoreOwnChanges (loading, true);
        writeParameters();
    }

    // Changes from other threads during the load are ignored like our own, as the loading flag says.
    changePending.store (false, std::memory_order_relaxed);
}

//==============================================================================
bool PresetManager::matchesFactoryPreset (const juce::AudioProcessorValueTreeState& parameters, int index)
{
    if (! isFactoryIndex (index))
        return false;

    const auto& preset = FACTORY_PRESETS[(size_t) index];
    return std::all_of (QSP::Params::table.begin(), QSP::Params::table.end(), [&] (const QSP::Params::Parameter& entry)
                        { return entry.matches (liveValue (parameters, entry.id), entry.get (preset.settings)); });
}

void PresetManager::loadFactoryPreset (int index)
{
    if (! isFactoryIndex (index))
        return;

    writeWhileLoading ([&] { writeFactoryValues (tree, FACTORY_PRESETS[(size_t) index]); });
    enterFactoryPreset (index);
}

void PresetManager::enterFactoryPreset (int index)
{
    currentFactoryIndex = index;
    currentUserIndex = -1;
    currentUserValues.clear();
    modified = false;
    currentPresetName = juce::String::fromUTF8 (FACTORY_PRESETS[(size_t) index].name);
    notifyListeners();
}

//==============================================================================
juce::File PresetManager::getUserPresetDirectory() const
{
    return PresetFiles::userPresetFolder();
}

juce::Result PresetManager::createUserPresetDirectory() const
{
    return PresetFiles::createFolder (getUserPresetDirectory());
}

void PresetManager::refreshUserPresets()
{
    refreshUserPresets (true);
}

void PresetManager::refreshUserPresets (bool notify)
{
    handlePendingParameterChanges();
    userPresets.clear();
    userPresetsListed = true;

    // Reading creates nothing: a missing folder simply holds no presets. A preset saved where earlier
    // versions kept them is listed too, unless one of the same file name was saved since.
    bool listed = false;
    juce::Array<juce::File> files;
    for (const auto& folder : { getUserPresetDirectory(), PresetFiles::earlierUserPresetFolder() })
    {
        if (folder == juce::File() || ! folder.isDirectory())
            continue;

        listed = true;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetFiles::fileExtension))
            if (std::none_of (files.begin(), files.end(), [&] (const juce::File& f) { return f.getFileName() == file.getFileName(); }))
                files.add (file);
    }

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0;
    });

    // Only what a load would read: a FIFO, a link to a device or a huge file is not a preset, and listing
    // it never opens it.
    for (const auto& file : files)
        if (QSP::RegularFile::isWithin (file, PresetFiles::maxFileBytes))
            userPresets.push_back ({ PresetFiles::presetNameFromFileName (file.getFileNameWithoutExtension()), file });

    // The current user preset is its file: new files sorted before it move its index, and once the file
    // is gone there is no current preset.
    const auto indexBefore = currentUserIndex;
    if (currentUserIndex >= 0)
        currentUserIndex = indexOfUserPreset (currentUserFile);
    if (currentUserIndex < 0)
        currentUserFile = juce::File();

    if (notify && (listed || currentUserIndex != indexBefore))
        notifyListeners();
}

void PresetManager::loadUserPreset (int index)
{
    if (index < 0 || (size_t) index >= getUserPresets().size())
        return;

    const auto entry = userPresets[(size_t) index];
    auto document = PresetFiles::readDocument (entry.file);
    if (! document.isValid() || ! QSP::ParameterState::isParameterTree (document))
        return;

    bool replaced = false;
    // A preset from before the listen switch plays the output, as the factory presets do.
    writeWhileLoading ([&] { replaced = QSP::ParameterState::replace (tree, std::move (document), { Params::ID::listen }); });
    if (! replaced)
        return;

    currentFactoryIndex = -1;
    currentUserIndex = index;
    currentUserFile = entry.file;
    currentUserValues = liveValues();
    modified = false;
    currentPresetName = entry.name;
    notifyListeners();
}

bool PresetManager::saveUserPreset (const juce::String& typedName)
{
    return trySaveUserPreset (typedName).wasOk();
}

juce::Result PresetManager::trySaveUserPreset (const juce::String& typedName)
{
    handlePendingParameterChanges();

    const auto name = typedName.trim();
    if (name.isEmpty())
        return juce::Result::fail ("The name is empty.");

    const auto folder = getUserPresetDirectory();
    if (folder == juce::File())
        return juce::Result::fail (PresetFiles::noHomeFolder);

    const auto target = PresetFiles::fileIn (folder, PresetFiles::fileNameFor (name));

    // Two names share a file only where the file system ignores case or a cut name's hash collides:
    // the preset already there is kept. A file whose stored name maps to another file was named by an
    // older scheme and is listed under its file name, which is the name typed here: it is replaced.
    if (target.existsAsFile())
        if (const auto stored = PresetFiles::nameStoredIn (target); stored.isNotEmpty() && stored != name
                                                      && PresetFiles::isSameFile (PresetFiles::fileIn (folder, PresetFiles::fileNameFor (stored)), target))
            return juce::Result::fail ("The file " + PresetFiles::quoted (target) + " holds the preset \"" + stored
                                       + "\"; saving \"" + name + "\" there would replace it. Choose another name.");

    if (const auto created = createUserPresetDirectory(); created.failed())
        return created;

    const auto state = tree.copyState();
    const auto document = state.isValid() ? state.createXml() : nullptr;
    if (document == nullptr)
        return juce::Result::fail ("The current settings could not be read.");

    PresetFiles::markAsPreset (*document, name);
    if (const auto written = PresetFiles::writeAtomically (*document, target); written.failed())
        return written;

    refreshUserPresets();

    currentFactoryIndex = -1;
    modified = false;
    currentPresetName = name;

    if (const auto index = indexOfUserPreset (target); index >= 0)
    {
        currentUserIndex = index;
        currentUserFile = userPresets[(size_t) index].file;
        currentUserValues = liveValues();
    }

    notifyListeners();
    return juce::Result::ok();
}

/** The entry of the file: the exact path first, so that on a case-sensitive file system "bass" is not taken
    for "Bass"; then the path ignoring case, for file systems that kept an older spelling of the name. */
int PresetManager::indexOfUserPreset (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    const auto indexWhere = [this] (auto&& matches)
    {
        const auto found = std::find_if (userPresets.begin(), userPresets.end(),
                                         [&] (const UserPreset& p) { return matches (p.file.getFullPathName()); });
        return found == userPresets.end() ? -1 : (int) std::distance (userPresets.begin(), found);
    };

    if (const auto exact = indexWhere ([&] (const juce::String& p) { return p == path; }); exact >= 0)
        return exact;
    return indexWhere ([&] (const juce::String& p) { return p.equalsIgnoreCase (path); });
}

//==============================================================================
// The tick runs only while someone watches the row: a plug-in without a window then costs the host no
// wake-ups, and the changes handed over meanwhile are judged on the first tick after a listener comes.
void PresetManager::addListener (Listener* listener)
{
    listeners.add (listener);

    if (! tick.has_value() && ! listeners.isEmpty() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        tick.emplace (static_cast<QSP::SharedTick::Client&> (*this)); // the base is private
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.remove (listener);

    if (listeners.isEmpty())
        tick.reset();
}

void PresetManager::notifyListeners()
{
    listeners.call ([] (Listener& l) { l.presetStateChanged(); });
}

bool PresetManager::hasCurrentPreset() const noexcept
{
    return currentFactoryIndex >= 0 || currentUserIndex >= 0;
}

int PresetManager::getCurrentFactoryIndex() const noexcept { return currentFactoryIndex; }
int PresetManager::getCurrentUserIndex() const noexcept { return currentUserIndex; }
bool PresetManager::isModified() const noexcept { return modified; }
juce::String PresetManager::getCurrentPresetName() const { return currentPresetName; }
const std::vector<PresetManager::UserPreset>& PresetManager::getUserPresets()
{
    // The first listing is no change anyone has seen: it tells no listener.
    if (! userPresetsListed)
        refreshUserPresets (false);
    return userPresets;
}
}
