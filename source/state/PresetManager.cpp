#include "state/PresetManager.h"
#include "state/ParameterState.h"
#include "state/RegularFile.h"
#include "state/UntrustedXml.h"
#include "state/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
namespace ID = QSP::Params::ID;
using QSP::Presets::FACTORY_PRESETS;
using QSP::Presets::FactoryPreset;

const juce::Identifier presetNameAttribute { "velmoraPresetName" };
const juce::Identifier presetFormatAttribute { "velmoraPresetFormat" };
constexpr const char* presetFormatVersion = "1";

bool isFactoryIndex (int index) noexcept
{
    return index >= 0 && index < QSP::Presets::numFactoryPresets;
}

/** Sets one parameter to a real value, as a single host-notifying change without a gesture. */
void setFloatParam (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 (value));
}

void setSwitchParam (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool on)
{
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

void writeFactoryValues (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    setFloatParam (tree, ID::sensitivity, preset.sensitivity);
    setFloatParam (tree, ID::depth, preset.depth);
    setFloatParam (tree, ID::attackMs, preset.attackMs);
    setFloatParam (tree, ID::releaseMs, preset.releaseMs);
    setSwitchParam (tree, ID::autoSensitivity, preset.autoSensitivity);
    setSwitchParam (tree, ID::autoRelease, preset.autoRelease);
    setFloatParam (tree, ID::activeRangeLow, preset.activeRangeLow);
    setFloatParam (tree, ID::activeRangeHigh, preset.activeRangeHigh);
    setFloatParam (tree, ID::outputGainDb, preset.outputGainDb);
    setFloatParam (tree, ID::mix, preset.mix);
    setFloatParam (tree, ID::stereoSidechainMode, (float) preset.stereoSidechainMode);
}

/** The live real value of a parameter; NaN (which matches nothing) if the ID were missing. */
float liveValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id) noexcept
{
    if (const auto* raw = tree.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    return std::numeric_limits<float>::quiet_NaN();
}

bool within (float value, float target, float tolerance) noexcept
{
    return std::abs (value - target) <= tolerance;
}

bool switchIs (float value, bool on) noexcept
{
    return (value >= 0.5f) == on;
}

bool choiceIs (float value, int index) noexcept
{
    return std::isfinite (value) && (int) (value + 0.5f) == index;
}

/** The thread whose changes may be evaluated at once. Without a message manager (a command-line tool) the
    constructing thread owns the manager; on another thread than the message thread it stays unknown until
    the timer first runs, and every change is handed over meanwhile. */
juce::Thread::ThreadID ownerThreadAtConstruction()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return juce::Thread::getCurrentThreadId();
    return nullptr;
}

/** A preset file's document: read only from a regular file within the size cap, and parsed from its bytes
    alone, so that nothing the document names (a DOCTYPE's file) is ever opened. */
juce::ValueTree readPresetDocument (const juce::File& file)
{
    const auto content = QSP::RegularFile::read (file, PresetManager::maxFileBytes);
    if (! content.has_value())
        return {};
    return QSP::UntrustedXml::parse (content->getData(), content->getSize());
}

// Characters some file system or the preset files' own escapes cannot take in a name.
constexpr const char* reservedCharacters = "\"#@,;:<>*^|?\\/";
constexpr juce::juce_wchar escapeCharacter = '#';
constexpr const char* cutMarker = "#~";
constexpr int hashDigits = 16;

// A file name may hold 255 bytes; the extension takes 14 of them.
constexpr int maxNameCharacters = 128;
constexpr int maxNameBytes = 241;
// A name too long for that is cut to this, then the marker and the hash are added.
constexpr int cutNameCharacters = 100;
constexpr int cutNameBytes = 200;

bool isReserved (juce::juce_wchar c) noexcept
{
    return c > 0 && c < 128 && std::strchr (reservedCharacters, (int) c) != nullptr;
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

int utf8Bytes (juce::juce_wchar c) noexcept
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool fitsAFileName (const juce::String& name)
{
    return name.length() <= maxNameCharacters && (int) name.getNumBytesAsUTF8() <= maxNameBytes;
}

/** Each reserved character as '#' and its two hex digits; '#' is reserved, so this reads back exactly. */
juce::String escapeReserved (const juce::String& name)
{
    juce::String escaped;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isReserved (c))
            escaped << juce::String::charToString (escapeCharacter) << juce::String::toHexString ((int) c).toUpperCase();
        else
            escaped << juce::String::charToString (c);
    }
    return escaped;
}

/** The start of an escaped name within the cut limits, never splitting an escape. */
juce::String cutEscapedName (const juce::String& escaped)
{
    juce::String cut;
    int characters = 0, bytes = 0;
    for (auto p = escaped.getCharPointer(); ! p.isEmpty();)
    {
        const auto unitLength = *p == escapeCharacter ? 3 : 1;
        const auto unitBytes = unitLength == 3 ? 3 : utf8Bytes (*p);
        if (characters + unitLength > cutNameCharacters || bytes + unitBytes > cutNameBytes)
            break;

        for (int i = 0; i < unitLength && ! p.isEmpty(); ++i)
            cut << juce::String::charToString (p.getAndAdvance());
        characters += unitLength;
        bytes += unitBytes;
    }
    return cut;
}

/** 64-bit FNV-1a of the name's UTF-8 bytes: two cut names share a file only if their hashes collide,
    and saving refuses to replace a file that holds another name. */
juce::String nameHash (const juce::String& name)
{
    juce::uint64 hash = 0xcbf29ce484222325ull;
    for (auto p = name.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * 0x100000001b3ull;
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', hashDigits);
}

bool endsWithHash (const juce::String& fileName)
{
    const auto markerAt = fileName.length() - hashDigits - 2;
    if (markerAt < 0 || fileName.substring (markerAt, markerAt + 2) != cutMarker)
        return false;
    for (auto p = fileName.getCharPointer() + markerAt + 2; ! p.isEmpty(); ++p)
        if (! isHexDigit (*p))
            return false;
    return true;
}

/** The preset file of a name in the folder. Built by hand: a child path starting with "~" would
    otherwise be read as a home folder. */
juce::File presetFileIn (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName
                       + PresetManager::fileExtension);
}

/** Whether two paths reach one file: through a link, or a file system that ignores case. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a.exists() && b.exists() && a.getFileIdentifier() == b.getFileIdentifier();
}

/** The name a preset file says it holds; empty when it names none or cannot be read. */
juce::String nameStoredIn (const juce::File& file)
{
    return readPresetDocument (file).getProperty (presetNameAttribute).toString();
}

juce::Result failure (const juce::String& what, const juce::Result& cause)
{
    const auto because = cause.getErrorMessage().trim();
    return juce::Result::fail (because.isEmpty() ? what + "." : what + ": " + because);
}

juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

const char* const noHomeFolder = "There is no usable home folder (HOME is empty or not an absolute path), "
                                 "so user presets have no folder.";

/** Creates the folder with its parents; when it cannot, a file in the way says more than the system's
    error text. */
juce::Result createOrSayWhyNot (const juce::File& folder)
{
    for (auto ancestor = folder; ancestor != ancestor.getParentDirectory(); ancestor = ancestor.getParentDirectory())
        if (ancestor.existsAsFile())
            return juce::Result::fail (quoted (ancestor) + " is a file, not a folder");

    return folder.createDirectory();
}

/** Writes the document to a temporary file beside the target and moves it over the target only once
    every byte is on disk, so a failed save never leaves a damaged preset behind. */
juce::Result writeAtomically (const juce::XmlElement& document, const juce::File& target)
{
    juce::MemoryOutputStream text;
    document.writeTo (text);

    // A file the preset list would skip is not written.
    if (text.getDataSize() > PresetManager::maxFileBytes)
        return juce::Result::fail ("The preset would hold " + juce::String ((juce::int64) text.getDataSize())
                                   + " bytes, more than the " + juce::String ((juce::int64) PresetManager::maxFileBytes)
                                   + " a preset file may hold.");

    // Named so that the preset scan never lists it, even if a crash leaves it behind.
    const auto folder = target.getParentDirectory();
    const juce::TemporaryFile temporary (target, folder.getNonexistentChildFile (".saving", ".tmp", false));
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return failure ("Cannot write to the folder " + quoted (folder), out.getStatus());

        if (! out.write (text.getData(), text.getDataSize()))
            return failure ("Writing " + quoted (target) + " failed", out.getStatus());

        out.flush();
        if (out.getStatus().failed())
            return failure ("Writing " + quoted (target) + " failed", out.getStatus());
    }

    if (temporary.getFile().getSize() != (juce::int64) text.getDataSize())
        return juce::Result::fail ("Writing " + quoted (target) + " failed: the file is incomplete.");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + quoted (target) + ".");

    return juce::Result::ok();
}
}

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
    for (const auto* id : { &ID::sensitivity, &ID::depth, &ID::attackMs, &ID::releaseMs, &ID::autoSensitivity,
                            &ID::autoRelease, &ID::activeRangeLow, &ID::activeRangeHigh, &ID::outputGainDb,
                            &ID::mix, &ID::stereoSidechainMode })
        paramListeners.push_back (std::make_unique<ParamListener> (tree, *id, *this));

    refreshUserPresets();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        tick.emplace (static_cast<QSP::SharedTick::Client&> (*this)); // the base is private
}

PresetManager::~PresetManager()
{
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
    const auto value = [&parameters] (const juce::String& id) { return liveValue (parameters, id); };

    return within (value (ID::sensitivity), preset.sensitivity, 0.05f)
        && within (value (ID::depth), preset.depth, 0.05f)
        && within (value (ID::attackMs), preset.attackMs, 0.05f)
        && within (value (ID::releaseMs), preset.releaseMs, 0.5f)
        && switchIs (value (ID::autoSensitivity), preset.autoSensitivity)
        && switchIs (value (ID::autoRelease), preset.autoRelease)
        && within (value (ID::activeRangeLow), preset.activeRangeLow, 0.5f)
        && within (value (ID::activeRangeHigh), preset.activeRangeHigh, 0.5f)
        && within (value (ID::outputGainDb), preset.outputGainDb, 0.05f)
        && within (value (ID::mix), preset.mix, 0.1f)
        && choiceIs (value (ID::stereoSidechainMode), preset.stereoSidechainMode);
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
juce::File PresetManager::userPresetFolder()
{
    const auto folder = QSP::productDataFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
}

juce::File PresetManager::getUserPresetDirectory() const
{
    return userPresetFolder();
}

juce::Result PresetManager::createUserPresetDirectory() const
{
    const auto folder = getUserPresetDirectory();
    if (folder == juce::File())
        return juce::Result::fail (noHomeFolder);
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto created = createOrSayWhyNot (folder);
    return created.wasOk() ? created : failure ("The preset folder " + quoted (folder) + " cannot be created", created);
}

juce::String PresetManager::fileNameFor (const juce::String& presetName)
{
    const auto clean = ! presetName.containsAnyOf (reservedCharacters);
    if (clean && fitsAFileName (presetName))
        return presetName; // as every earlier version named it

    const auto escaped = escapeReserved (presetName);
    if (fitsAFileName (escaped))
        return escaped;

    return cutEscapedName (escaped) + cutMarker + nameHash (presetName);
}

juce::String PresetManager::presetNameFromFileName (const juce::String& fileName)
{
    const auto isCut = endsWithHash (fileName);
    const auto body = isCut ? fileName.dropLastCharacters (hashDigits + 2) : fileName;

    juce::String name;
    for (auto p = body.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == escapeCharacter && isHexDigit (p[0]) && isHexDigit (p[1]))
        {
            const auto code = (juce::juce_wchar) (juce::CharacterFunctions::getHexDigitValue (p[0]) * 16
                                                  + juce::CharacterFunctions::getHexDigitValue (p[1]));
            if (isReserved (code))
            {
                name << juce::String::charToString (code);
                p += 2;
                continue;
            }
        }
        name << juce::String::charToString (c);
    }

    return isCut ? name + juce::String::charToString ((juce::juce_wchar) 0x2026) : name;
}

void PresetManager::refreshUserPresets()
{
    handlePendingParameterChanges();
    userPresets.clear();

    // Reading creates nothing: a missing folder simply holds no presets.
    const auto folder = getUserPresetDirectory();
    const auto listed = folder != juce::File() && folder.isDirectory();

    if (listed)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension);
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileNameWithoutExtension().compareIgnoreCase (b.getFileNameWithoutExtension()) < 0;
        });

        // Only what a load would read: a FIFO, a link to a device or a huge file is not a preset, and listing
        // it never opens it.
        for (const auto& file : files)
            if (QSP::RegularFile::isWithin (file, maxFileBytes))
                userPresets.push_back ({ presetNameFromFileName (file.getFileNameWithoutExtension()), file });
    }

    // The current user preset is its file: new files sorted before it move its index, and once the file
    // is gone there is no current preset.
    const auto indexBefore = currentUserIndex;
    if (currentUserIndex >= 0)
        currentUserIndex = indexOfUserPreset (currentUserFile);
    if (currentUserIndex < 0)
        currentUserFile = juce::File();

    if (listed || currentUserIndex != indexBefore)
        notifyListeners();
}

void PresetManager::loadUserPreset (int index)
{
    if (index < 0 || (size_t) index >= userPresets.size())
        return;

    const auto entry = userPresets[(size_t) index];
    auto document = readPresetDocument (entry.file);
    if (! document.isValid() || ! QSP::ParameterState::isParameterTree (document))
        return;

    bool replaced = false;
    writeWhileLoading ([&] { replaced = QSP::ParameterState::replace (tree, std::move (document)); });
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
        return juce::Result::fail (noHomeFolder);

    const auto target = presetFileIn (folder, fileNameFor (name));

    // Two names share a file only where the file system ignores case or a cut name's hash collides:
    // the preset already there is kept. A file whose stored name maps to another file was named by an
    // older scheme and is listed under its file name, which is the name typed here: it is replaced.
    if (target.existsAsFile())
        if (const auto stored = nameStoredIn (target); stored.isNotEmpty() && stored != name
                                                      && isSameFile (presetFileIn (folder, fileNameFor (stored)), target))
            return juce::Result::fail ("The file " + quoted (target) + " holds the preset \"" + stored
                                       + "\"; saving \"" + name + "\" there would replace it. Choose another name.");

    if (const auto created = createUserPresetDirectory(); created.failed())
        return created;

    const auto state = tree.copyState();
    const auto document = state.isValid() ? state.createXml() : nullptr;
    if (document == nullptr)
        return juce::Result::fail ("The current settings could not be read.");

    document->setAttribute (presetNameAttribute, name);
    document->setAttribute (presetFormatAttribute, presetFormatVersion);

    if (const auto written = writeAtomically (*document, target); written.failed())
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
void PresetManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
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
const std::vector<PresetManager::UserPreset>& PresetManager::getUserPresets() const noexcept { return userPresets; }
