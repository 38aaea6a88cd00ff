// The preset row of the editor: the navigator's zones and drawing, stepping, the preset menu, the name text,
// the save dialog and what a failed save tells the user.
#include "EditorTestSupport.h"
#include "editor/PresetMenu.h"
#include "PresetTestSupport.h"

#include <sys/stat.h>

#include <algorithm>

namespace
{
using namespace qsp::test;
namespace Menu = QSP::PresetMenu;

//==============================================================================
// Mouse and pixels on a navigator of its own.

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                               juce::Point<float> pressedAt)
{
    // Builds a one-click mouse event in the component's own coordinates, with the component as
    // both event target and originator and the press and event times both set to now, so a handler
    // can read the release and press positions from a single event.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, pressedAt, now, 1, false);
}

// The press and release are at the same point, for handlers that only look at one position.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    return mouseEventAt (component, position, position);
}

/** Records which callbacks a navigator made, one letter each: P previous, M menu (name), N next. */
struct RecordingNavigator
{
    // Each callback appends its own letter, so the recorded string shows both which callbacks ran
    // and how many times.
    explicit RecordingNavigator (int width, int height = 32)
    {
        navigator.setBounds (0, 0, width, height);
        navigator.onPrevious = [this] { calls << "P"; };
        navigator.onNameClicked = [this] { calls << "M"; };
        navigator.onNext = [this] { calls << "N"; };
    }

    // Clears the record first, so the result holds only what this one release triggered; only
    // mouseUp is sent, with no matching mouseDown, because the zone is chosen from the release
    // point.
    juce::String releaseAt (juce::Point<float> position, juce::Point<float> pressedAt)
    {
        calls.clear();
        navigator.mouseUp (mouseEventAt (navigator, position, pressedAt));
        return calls;
    }

    // Sized by the constructor to the given width and height; the height defaults to 32, which
    // matches the zone centres the cases use.
    QSP::PresetNavigator navigator;
    juce::String calls;
};

// Paints the component and its children into a transparent ARGB image of the component's size, so
// pixels can be read without the component being on screen.
juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** How blue the strongest stroke in a small box is: accent (0x4AC0E8) has blue - red = 158, the grey
    text colour (0x9AA0A8) 14, the raised background 9. */
int strongestBlueness (const juce::Image& image, juce::Point<int> centre)
{
    // Starts at -255, the lowest value blue minus red can take, so the first pixel in the 13 by 13
    // box around the centre always replaces it.
    int strongest = -255;
    for (int y = centre.y - 6; y <= centre.y + 6; ++y)
        for (int x = centre.x - 6; x <= centre.x + 6; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Measuring blue minus red tells the accent (158) apart from the greys (14 and 9) even
            // where anti-aliased edges dim the stroke.
            strongest = juce::jmax (strongest, (int) pixel.getBlue() - (int) pixel.getRed());
        }
    return strongest;
}

/** Equal up to the rounding of the renderer's blending. */
bool sameColour (juce::Colour a, juce::Colour b)
{
    // Each channel, alpha included, may differ by up to 2; for example, 0x1A against 0x1C still
    // matches.
    const auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 2; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen())
        && near (a.getBlue(), b.getBlue());
}

// 80 lies well below the accent's 158, so a thinned or blended accent stroke still counts as
// accent.
bool isAccent (const juce::Image& image, juce::Point<int> centre)
{
    return strongestBlueness (image, centre) > 80;
}

// 30 lies above the grey text's 14 and the background's 9; a value between 30 and 80 passes
// neither check, so an in-between colour fails both tests.
bool isGrey (const juce::Image& image, juce::Point<int> centre)
{
    return strongestBlueness (image, centre) < 30;
}

// Worked through at width 200, the corner size is 32: previous takes [0, 32), next takes [168,
// 200) and the name takes [32, 168). At width 63, next begins at 31, so x 31 falls in both end
// zones and resolves to previous. At width 20, both zones cover [0, 20), so every point inside
// gives P.
TEST (PresetNavigatorZones, ReleasePositionPicksTheCallback)
{
    struct Case
    {
        int width;
        juce::Point<float> released, pressed;
        const char* expected;
    };

    // Zones: c = min(w, 32); previous [0, c), next [w - c, w), the name between; the left zone wins overlaps.
    const Case cases[] {
        { 200, { 0.0f, 16.0f }, { 0.0f, 16.0f }, "P" },
        { 200, { 31.9f, 31.9f }, { 31.9f, 31.9f }, "P" },
        { 200, { 32.0f, 0.0f }, { 32.0f, 0.0f }, "M" },
        { 200, { 167.9f, 16.0f }, { 167.9f, 16.0f }, "M" },
        { 200, { 168.0f, 16.0f }, { 168.0f, 16.0f }, "N" },
        { 200, { 199.9f, 16.0f }, { 199.9f, 16.0f }, "N" },
        // Only the release counts, wherever the press was.
        { 200, { 10.0f, 16.0f }, { 100.0f, 16.0f }, "P" },
        { 200, { 100.0f, 16.0f }, { 190.0f, 16.0f }, "M" },
        // Released outside: nothing.
        { 200, { 200.0f, 16.0f }, { 190.0f, 16.0f }, "" },
        { 200, { -0.1f, 16.0f }, { 10.0f, 16.0f }, "" },
        { 200, { 100.0f, 32.0f }, { 100.0f, 16.0f }, "" },
        { 200, { 100.0f, -1.0f }, { 100.0f, 16.0f }, "" },
        // Under 64 pixels the chevron zones overlap and there is no name zone; the overlap is "previous".
        { 63, { 31.0f, 16.0f }, { 31.0f, 16.0f }, "P" },
        { 63, { 32.0f, 16.0f }, { 32.0f, 16.0f }, "N" },
        { 40, { 8.0f, 16.0f }, { 8.0f, 16.0f }, "P" },
        { 40, { 31.9f, 16.0f }, { 31.9f, 16.0f }, "P" },
        { 40, { 32.0f, 16.0f }, { 32.0f, 16.0f }, "N" },
        { 40, { 39.9f, 16.0f }, { 39.9f, 16.0f }, "N" },
        { 20, { 19.9f, 16.0f }, { 19.9f, 16.0f }, "P" },
        { 20, { 20.0f, 16.0f }, { 20.0f, 16.0f }, "" },
    };

    // A new recorder for each case, so neither the width nor an earlier record carries over from
    // one case to the next.
    for (const auto& c : cases)
    {
        RecordingNavigator recorder (c.width);
        EXPECT_EQ (recorder.releaseAt (c.released, c.pressed), c.expected)
            << "width " << c.width << ", released at " << c.released.toString() << ", pressed at "
            << c.pressed.toString();
    }
}

// With no callbacks assigned, a release in each of the three zones must not throw.
TEST (PresetNavigatorZones, EmptyCallbacksDoNothing)
{
    QSP::PresetNavigator navigator;
    navigator.setBounds (0, 0, 200, 32);
    for (const auto x : { 10.0f, 100.0f, 190.0f })
        EXPECT_NO_THROW (navigator.mouseUp (mouseEventAt (navigator, { x, 16.0f }))) << "at x " << x;
}

// Each case hovers one zone, then checks which of the three marks is drawn in accent, the tint of
// the zone's background, and that everything goes back to rest once the mouse leaves.
TEST (PresetNavigatorDrawing, HoverHighlightsTheZoneUnderTheMouseAndItsChevron)
{
    constexpr int width = 300;
    struct Case
    {
        const char* zone;
        juce::Point<float> mouse;
        int chevronInAccent; // 0 previous, 1 menu mark, 2 next
        juce::Point<int> insideHighlight;
    };

    // Chevron centres: the two 32-pixel end zones, and the menu mark centred in the last 16 pixels of the name.
    const std::array<juce::Point<int>, 3> chevrons { { { 16, 16 }, { width - 40, 16 }, { width - 16, 16 } } };
    // Each insideHighlight point lies three pixels below the top edge, inside its zone, so it
    // samples background and not text or a chevron: x 6 and 294 sit in the 32-pixel end zones, and
    // x 40 sits just inside the name zone.
    const Case cases[] {
        { "previous", { 10.0f, 16.0f }, 0, { 6, 3 } },
        { "name", { 150.0f, 16.0f }, 1, { 40, 3 } },
        { "next", { 290.0f, 16.0f }, 2, { width - 6, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        QSP::PresetNavigator navigator;
        navigator.setBounds (0, 0, width, 32);
        navigator.presetName = "Snare to Pad";
        // The rest state is checked first, so an accent stroke found after the hover can only come
        // from the hover.
        const auto before = snapshot (navigator);
        for (const auto& centre : chevrons)
            ASSERT_TRUE (isGrey (before, centre)) << "at rest, chevron at " << centre.toString();

        // mouseMove alone picks the hovered zone; no press is involved.
        navigator.mouseMove (mouseEventAt (navigator, c.mouse));
        const auto hovered = snapshot (navigator);
        for (int k = 0; k < 3; ++k)
        {
            const auto centre = chevrons[(size_t) k];
            if (k == c.chevronInAccent)
                EXPECT_TRUE (isAccent (hovered, centre)) << "blueness " << strongestBlueness (hovered, centre);
            else
                EXPECT_TRUE (isGrey (hovered, centre)) << "blueness " << strongestBlueness (hovered, centre);
        }

        // The zone is tinted with the accent at alpha 0x1A over the raised background.
        const auto plain = before.getPixelAt (c.insideHighlight.x, c.insideHighlight.y);
        const auto tinted = hovered.getPixelAt (c.insideHighlight.x, c.insideHighlight.y);
        // The sample must be exactly the raised background at rest; otherwise the tint comparison
        // below would be measuring something other than the background.
        EXPECT_EQ (plain, QSP::Design::bgRaised);
        // The tint is worked out independently by laying the accent at alpha 0x1A over bgRaised,
        // and the rendered pixel is allowed the rounding that sameColour permits.
        const auto expectedTint =
            QSP::Design::bgRaised.overlaidWith (QSP::Design::accent.withAlpha ((juce::uint8) 0x1A));
        EXPECT_TRUE (sameColour (tinted, expectedTint))
            << tinted.toDisplayString (true) << " instead of " << expectedTint.toDisplayString (true);

        // Any point outside the bounds will do here; (-5, -5) lies above and to the left of the
        // component.
        navigator.mouseExit (mouseEventAt (navigator, { -5.0f, -5.0f }));
        const auto after = snapshot (navigator);
        for (const auto& centre : chevrons)
            EXPECT_TRUE (isGrey (after, centre)) << "after leaving, chevron at " << centre.toString();
        // After the mouse leaves, the pixel must match the rest state exactly, not merely come
        // close to it.
        EXPECT_EQ (after.getPixelAt (c.insideHighlight.x, c.insideHighlight.y), plain);
    }
}

//==============================================================================
// The editor's preset controls, on a real processor, with an empty user preset folder.

/** Parameter values of a user preset that no factory preset shares, so that a load is visible. */
juce::String presetFileText (QSP::PluginProcessor& processor, float depth)
{
    // Copies the processor's whole parameter state as XML and overwrites the value attribute of
    // only the PARAM element whose id is depth; every other parameter keeps the processor's
    // current value.
    auto xml = processor.getParameterTree().copyState().createXml();
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == ID::depth)
            param->setAttribute ("value", depth);
    return xml->toString();
}

/** A fresh processor and editor per run, so each case starts with no current preset. */
struct PresetControls : ::testing::Test
{
    // The user preset folder is deleted before anything else, so files left by an earlier test
    // cannot appear in this test's scans; the harness is prepared at 48 kHz with 512-sample blocks
    // before the editor is built on its processor.
    void SetUp() override
    {
        userPresetFolder().deleteRecursively();
        harness = std::make_unique<Harness> (true);
        harness->prepare (48000.0, 512);
        editor = std::make_unique<QSP::PluginEditor> (harness->processor);
    }

    void TearDown() override
    {
        // The editor is destroyed before the harness, because the editor holds a reference to the
        // harness's processor.
        editor.reset();
        harness.reset();
        userPresetFolder().deleteRecursively();
    }

    /** Starts over inside a table-driven test. */
    void restart()
    {
        // Table-driven tests call this once per case, so each case gets a fresh processor, editor
        // and folder within a single TEST_F.
        TearDown();
        SetUp();
    }

    EditorProbe probe() { return EditorProbe (*editor); }
    QSP::PresetManager& presets() { return harness->processor.getPresetManager(); }
    // Reads the text the navigator shows, including any " *" modified mark.
    juce::String shownName() { return probe().navigator().presetName; }

    /** Writes a user preset file without rescanning; its depth sets it apart from the factory presets. */
    void writePresetFile (const juce::String& name, float depth)
    {
        // The file name is the preset name followed by the preset file extension; the name is used
        // exactly as given.
        const auto file = userPresetFolder().getChildFile (name + QSP::PresetFiles::fileExtension);
        // Throws rather than returning, so a file that could not be written fails the test at that
        // point instead of showing up later as a wrong preset count.
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithText (presetFileText (harness->processor, depth)))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }

    /** Writes user preset files (depth 1, 2, ...) and rescans. */
    void addUserPresets (std::initializer_list<const char*> names)
    {
        // Depths 1, 2, 3 and so on keep the written presets different from each other as well as
        // from the factory ones.
        float depth = 1.0f;
        for (const auto* name : names)
            writePresetFile (name, depth++);
        // A single rescan after all the files are written; files written later with
        // writePresetFile stay unlisted until something rescans.
        presets().refreshUserPresets();
    }

    // Sends only a release, which is enough to choose a zone.
    void click (juce::Point<float> position)
    {
        auto& navigator = probe().navigator();
        navigator.mouseUp (mouseEventAt (navigator, position));
    }

    // x 10 lies in the previous zone, width minus 10 lies in the next zone, and half the width
    // lies in the name zone, as long as the navigator is wider than 64 pixels.
    void clickPrevious() { click ({ 10.0f, 16.0f }); }
    void clickNext() { click ({ (float) probe().navigator().getWidth() - 10.0f, 16.0f }); }
    void clickName() { click ({ (float) probe().navigator().getWidth() / 2.0f, 16.0f }); }

    std::unique_ptr<Harness> harness;
    std::unique_ptr<QSP::PluginEditor> editor;

    // Searches only the editor's direct children for a slider with the given title, and throws
    // when none has it.
    juce::Slider& knob (const juce::String& title)
    {
        for (auto* child : editor->getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->getTitle() == title)
                return *slider;
        throw std::runtime_error ("no knob " + title.toStdString());
    }
};

TEST_F (PresetControls, NameTextFollowsThePresetAndItsModifiedMark)
{
    // Before anything is loaded, the navigator shows the placeholder text.
    EXPECT_EQ (shownName(), "(no preset)");

    probe().handleMenuResult (Menu::resetToDefault);
    EXPECT_EQ (shownName(), "Default");

    auto& depth = knob ("Depth");
    depth.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (shownName(), "Default *");
    // Setting Depth back to 24 removes the mark, so the mark follows the current values instead of
    // staying once it has been set.
    depth.setValue (24.0, juce::sendNotificationSync);
    EXPECT_EQ (shownName(), "Default");

    addUserPresets ({ "Warm Bed" });
    // userBase picks the first user preset in the scanned list, which here is the only one.
    probe().handleMenuResult (Menu::userBase);
    EXPECT_EQ (shownName(), "Warm Bed");
    knob ("Attack").setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (shownName(), "Warm Bed *");
}

TEST_F (PresetControls, ChevronsStepThroughFactoryThenUserPresetsAndWrap)
{
    struct Case
    {
        const char* what;
        int numUserPresets;
        int startFactory, startUser; // -1 -1: no current preset
        bool next;
        const char* expectedName;
        int expectedFactory, expectedUser;
    };

    // The factory table has 14 entries, indices 0 to 13; the user index counts through the list
    // sorted by name, so Alpha is 0 and Zeta is 1 even though Zeta is written first.
    const Case cases[] {
        { "none, previous: position N - 2", 0, -1, -1, false, "De-Esser", 12, -1 },
        { "none, next: the first entry", 0, -1, -1, true, "Default", 0, -1 },
        { "wraps back from Default", 0, 0, -1, false, "Lead Synth Carve", 13, -1 },
        { "wraps on from the last factory preset", 0, 13, -1, true, "Default", 0, -1 },
        { "table order, not menu order", 0, 11, -1, true, "De-Esser", 12, -1 },
        { "inside the table", 0, 5, -1, false, "Vocal to Bed - Subtle", 4, -1 },
        { "with user presets, none, previous", 2, -1, -1, false, "Alpha", -1, 0 },
        { "wraps back from Default to the last user preset", 2, 0, -1, false, "Zeta", -1, 1 },
        { "the last factory preset leads to the first user preset", 2, 13, -1, true, "Alpha", -1, 0 },
        { "the last user preset wraps to Default", 2, -1, 1, true, "Default", 0, -1 },
        { "from the first user preset back to the factory table", 2, -1, 0, false, "Lead Synth Carve", 13, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Restarting clears any current preset and the user folder left over from the previous
        // case.
        restart();
        if (c.numUserPresets == 2)
            addUserPresets ({ "Zeta", "Alpha" });
        if (c.startFactory >= 0)
            presets().loadFactoryPreset (c.startFactory);
        if (c.startUser >= 0)
            presets().loadUserPreset (c.startUser);
        // The start state is asserted, so each step is measured from a known position.
        ASSERT_EQ (presets().getCurrentFactoryIndex(), c.startFactory);
        ASSERT_EQ (presets().getCurrentUserIndex(), c.startUser);

        if (c.next)
            clickNext();
        else
            clickPrevious();

        EXPECT_EQ (presets().getCurrentFactoryIndex(), c.expectedFactory);
        EXPECT_EQ (presets().getCurrentUserIndex(), c.expectedUser);
        EXPECT_EQ (shownName(), c.expectedName);
    }
}

//==============================================================================
/** The menu as lines: "text #id", "[x]" when ticked, "(off)" when disabled, "---" for separators,
    "text >" for a submenu followed by its items indented. */
void describe (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
{
    // Walks the items in order; a submenu adds one "text >" line and then its own items, indented
    // two more spaces, by recursion.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back (indent + "---");
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + item.text.toStdString() + " >");
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.push_back (indent + item.text.toStdString() + " #" + std::to_string (item.itemID)
                             + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (off)"));
    }
}

std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describe (menu, lines);
    return lines;
}

TEST_F (PresetControls, MenuListsFactoryPresetsByCategoryThenUserPresetsThenCommands)
{
    // Factory items carry id 1000 plus the table index, and they are grouped by category rather
    // than listed in table order; De-Esser (index 12), for example, sits under Vocal to Bed.
    const std::vector<std::string> factoryPart {
        "Default #1000",
        "Kick to Bass >",
        "  Kick to Bass - Tight #1001",
        "  Kick to Bass - Loose #1002",
        "  Kick to Bass - Heavy #1003",
        "Vocal to Bed >",
        "  Vocal to Bed - Subtle #1004",
        "  Vocal to Bed - Pop #1005",
        "  De-Esser #1012",
        "Drums to Synth >",
        "  Hats to Synth Top #1006",
        "  Snare to Pad #1007",
        "  Lead Synth Carve #1013",
        "Bus / Glue >",
        "  Mix Glue - Whole Spectrum #1008",
        "  Mix Glue - Auto Adapt #1009",
        "Creative >",
        "  Pump - EDM Sidechain #1010",
        "  Pump - Slow Wash #1011",
    };
    // The command ids are listed in menu order, which is not id order: Reset to Default (3003)
    // comes before Refresh (3002).
    const std::vector<std::string> commands {
        "---",
        "Save Preset As... #3001",
        "Reset to Default #3003",
        "Refresh User Preset List #3002",
        "Open User Preset Folder #3004",
    };
    const auto join = [] (std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    };
    // Takes its own copy of the lines, so each expectation ticks only the one line it names; a
    // name that is not found is reported, and the copy is returned unchanged.
    const auto ticked = [] (std::vector<std::string> lines, const std::string& line)
    {
        auto found = std::find (lines.begin(), lines.end(), line);
        EXPECT_NE (found, lines.end()) << line;
        if (found != lines.end())
            *found += " [x]";
        return lines;
    };

    // No current preset, no user presets: nothing ticked, one separator.
    EXPECT_EQ (describe (Menu::build (presets())), join ({ factoryPart, commands }));

    // "De-Esser" current: ticked in its submenu; a modified preset is still the current one.
    presets().loadFactoryPreset (12);
    // Loading the factory preset at index 12 ticks De-Esser inside its submenu.
    EXPECT_EQ (describe (Menu::build (presets())), join ({ ticked (factoryPart, "  De-Esser #1012"), commands }));
    // A Depth of 3 differs from De-Esser's value, so the preset becomes modified but stays the
    // current one.
    knob ("Depth").setValue (3.0, juce::sendNotificationSync);
    ASSERT_TRUE (presets().isModified());
    EXPECT_EQ (describe (Menu::build (presets())), join ({ ticked (factoryPart, "  De-Esser #1012"), commands }));

    // User preset 2 current: the third user item ticked, no factory item; the user list is sorted by name.
    addUserPresets ({ "gamma", "Alpha", "Beta" });
    // Index 2 after the scan is gamma, the last name in sorted order, not the last file that was
    // written.
    presets().loadUserPreset (2);
    // User presets bring a second separator and a submenu, with ids starting at 2000.
    const std::vector<std::string> userPart { "---", "User Presets >", "  Alpha #2000", "  Beta #2001",
                                              "  gamma #2002 [x]" };
    EXPECT_EQ (describe (Menu::build (presets())), join ({ factoryPart, userPart, commands }));
}

TEST_F (PresetControls, ClickingTheNameRescansAndOpensTheMenu)
{
    addUserPresets ({ "Alpha" });
    // Beta is written without a rescan, so only Alpha is listed until the menu opens.
    writePresetFile ("Beta", 2.0f);
    ASSERT_EQ (presets().getUserPresets().size(), 1u);

    // The menu opens at once; checked before the message loop runs, since on a bare display a menu closes
    // itself soon when no window of the process holds the keyboard focus.
    clickName();
    EXPECT_EQ (presets().getUserPresets().size(), 2u) << "the menu rescans the folder before it opens";
    // Returns true only if at least one menu was open to dismiss.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    // Lets the dismissal's asynchronous result arrive, so the test confirms that it loads nothing.
    pumpMessages();
    EXPECT_EQ (shownName(), "(no preset)") << "a dismissed menu changes nothing";
}

TEST_F (PresetControls, MenuAndChevronsFollowTheCurrentUserPresetWhenFilesAppearAroundIt)
{
    addUserPresets ({ "d", "f" });
    presets().loadUserPreset (0);
    // a and b are written after the scan, so the list still holds only d and f.
    writePresetFile ("a", 7.0f);
    writePresetFile ("b", 8.0f);

    // Opening the menu rescans: "a" and "b" now sort before the current preset.
    clickName();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    // After the rescan the order is a, b, d, f, so the current preset d moves from index 0 to
    // index 2 while staying current.
    EXPECT_EQ (presets().getCurrentUserIndex(), 2);
    EXPECT_EQ (shownName(), "d");

    const auto menu = describe (Menu::build (presets()));
    const auto ticked = std::count_if (menu.begin(), menu.end(), [] (const std::string& line)
                                       { return line.find ("[x]") != std::string::npos; });
    EXPECT_EQ (ticked, 1);
    // Exactly one ticked line, and it is d with id 2000 plus its new index, 2.
    EXPECT_NE (std::find (menu.begin(), menu.end(), "  d #2002 [x]"), menu.end());

    // From d at index 2, next gives f at index 3.
    clickNext();
    EXPECT_EQ (shownName(), "f") << "next is the preset after the current one, not the current one again";
    EXPECT_TRUE (userPresetFolder().getChildFile ("a.velmorapreset").deleteFile());
    // With a gone, the list is b, d, f; previous from f at index 2 gives d at index 1.
    presets().refreshUserPresets();
    clickPrevious();
    EXPECT_EQ (shownName(), "d");
    EXPECT_EQ (presets().getCurrentUserIndex(), 1);
}

TEST_F (PresetControls, MenuResultsLoadPresetsAndRunCommands)
{
    struct Case
    {
        int result;
        int expectedFactory, expectedUser;
        size_t expectedUserCount;
        bool dialogOpens;
    };

    // Two user presets are listed; a third file appears after the last scan, so only a rescan shows it.
    const Case cases[] {
        { 0, -1, -1, 2, false },       // dismissed
        { 1000, 0, -1, 2, false },     { 1005, 5, -1, 2, false },     { 1013, 13, -1, 2, false },
        { 1014, -1, -1, 2, false },    // past the table
        { 1999, -1, -1, 2, false },    { 2000, -1, 0, 2, false },     { 2001, -1, 1, 2, false },
        { 2002, -1, -1, 2, false },    // not in the list scanned last
        { 3000, -1, -1, 2, false },    { 3001, -1, -1, 2, true },     { 3002, -1, -1, 3, false },
        { 3003, 0, -1, 2, false },     { 3005, -1, -1, 2, false },    { -1, -1, -1, 2, false },
        { 999, -1, -1, 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("menu result " + std::to_string (c.result));
        restart();
        addUserPresets ({ "Alpha", "Beta" });
        writePresetFile ("Gamma", 3.0f);

        probe().handleMenuResult (c.result);

        EXPECT_EQ (presets().getCurrentFactoryIndex(), c.expectedFactory);
        EXPECT_EQ (presets().getCurrentUserIndex(), c.expectedUser);
        EXPECT_EQ (presets().getUserPresets().size(), c.expectedUserCount);
        // The dialog pointer is non-null only while the save dialog is open.
        EXPECT_EQ (probe().saveDialog() != nullptr, c.dialogOpens);
    }
}

//==============================================================================
/** Delivers a key as the window system would: to the focused component, or to the dialog itself. */
void pressKey (juce::Component& window, int keyCode)
{
    // With a window on screen, the key goes through the peer, which routes it as the window system
    // would; without one, the dialog's own keyPressed receives it.
    const juce::KeyPress key (keyCode);
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (key);
    else
        window.keyPressed (key);
}

juce::AlertWindow* openAlert()
{
    // Returns the first AlertWindow among the modal components; the save dialog is an AlertWindow
    // too, so callers first check that saveDialog() is null before treating a found alert as the
    // error report.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;
    return nullptr;
}

TEST_F (PresetControls, SaveDialogStartsWithTheCurrentName)
{
    probe().promptSave();
    ASSERT_NE (probe().saveDialog(), nullptr);
    EXPECT_EQ (probe().saveDialog()->getName(), "Save Preset");
    // The name field starts empty because nothing has been loaded yet.
    EXPECT_EQ (probe().saveDialog()->getTextEditorContents ("name"), "") << "no preset was current yet";

    presets().loadFactoryPreset (7);
    // A second prompt while the first dialog is still open must leave one dialog, showing the name
    // of the preset loaded in between.
    probe().promptSave(); // replaces the open dialog
    ASSERT_NE (probe().saveDialog(), nullptr);
    EXPECT_EQ (probe().saveDialog()->getTextEditorContents ("name"), "Snare to Pad");

    // The replaced dialog's late farewell must not close its successor.
    pumpMessages (100);
    ASSERT_NE (probe().saveDialog(), nullptr);
    EXPECT_EQ (probe().saveDialog()->getTextEditorContents ("name"), "Snare to Pad");
}

TEST_F (PresetControls, ReturnSavesEscapeCancelsAndTheDialogGoesEitherWay)
{
    struct Case
    {
        int key;
        bool saved;
        const char* shownAfterwards;
        int userIndexAfterwards;
    };

    // Return saves the typed "  My Bed " as "My Bed", with the spaces trimmed, and makes it the
    // current and only user preset at index 0; Escape leaves the factory preset loaded and writes
    // nothing.
    const Case cases[] {
        { juce::KeyPress::returnKey, true, "My Bed", 0 },
        { juce::KeyPress::escapeKey, false, "Vocal to Bed - Subtle", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved ? "Return" : "Escape");
        restart();
        presets().loadFactoryPreset (4);
        probe().handleMenuResult (Menu::saveAs);
        auto* dialog = probe().saveDialog();
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getTextEditorContents ("name"), "Vocal to Bed - Subtle");
        dialog->getTextEditor ("name")->setText ("  My Bed ");

        pressKey (*dialog, c.key);
        // Waits for the dialog to close either way, and fails if it never does.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return probe().saveDialog() == nullptr; }))
            << "the dialog is still open";

        EXPECT_EQ (userPresetFolder().getChildFile ("My Bed.velmorapreset").existsAsFile(), c.saved);
        EXPECT_EQ (presets().getCurrentUserIndex(), c.userIndexAfterwards);
        EXPECT_EQ (shownName(), c.shownAfterwards);
        // A successful save or a cancel must not follow up with an alert.
        EXPECT_EQ (openAlert(), nullptr) << "nothing to report";
    }
}

//==============================================================================
// A save that writes nothing: the dialog closes as after a success, then an alert says why.

struct FailingSave
{
    // The case name, which also becomes the test name.
    const char* name;
    // The text typed into the dialog; for OnlySpaces this text alone is what makes the save fail.
    const char* typedName;
    /** Sets the failure up; false when this machine lets the write through anyway. */
    bool (*block)();
    void (*unblock)();
    // Called after unblocking, so it can build the expected message from the restored folder
    // paths.
    juce::String (*reason)();
};

// Lets GoogleTest print a case by its name alone, rather than as raw bytes and function pointers.
void PrintTo (const FailingSave& failing, std::ostream* os)
{
    *os << failing.name;
}

// The name itself is the failure here, so there is nothing to set up and the case can never be
// skipped.
bool nothingToBlock()
{
    return true;
}

void nothingToUnblock() {}

// Mode 0555 keeps read and search permission and removes write permission. The function also
// returns false when the folder cannot be made or its permissions changed, and the test is then
// skipped.
bool makeFolderReadOnly()
{
    const auto folder = userPresetFolder();
    if (! folder.createDirectory() || chmod (folder.getFullPathName().toRawUTF8(), 0555) != 0)
        return false;

    // As root, or with a capability to override permissions, a read-only folder still takes files.
    const auto probe = folder.getChildFile ("probe");
    // The probe file is removed again, so a skipped run leaves the folder empty.
    if (probe.create().wasOk())
    {
        probe.deleteFile();
        return false;
    }
    return true;
}

void restoreFolderPermissions()
{
    // 0755 gives write permission back to the owner, so TearDown can delete the folder.
    chmod (userPresetFolder().getFullPathName().toRawUTF8(), 0755);
}

bool putFileWhereTheFoldersParentGoes()
{
    // A regular file named like the preset folder's parent: no one, not even root, can create the folder.
    const auto parent = userPresetFolder().getParentDirectory();
    // Removes whatever is at the parent path first, so the text file can take its place.
    parent.deleteRecursively();
    // Reports true only when the file was written and the preset folder then really cannot be
    // created.
    return parent.replaceWithText ("not a folder") && ! userPresetFolder().createDirectory().wasOk();
}

void removeTheBlockingFile()
{
    userPresetFolder().getParentDirectory().deleteFile();
}

// Holds HOME between unsetHome and restoreHome, which run as a pair.
juce::String savedHome;

bool unsetHome()
{
    savedHome = juce::String (std::getenv ("HOME"));
    // Sets HOME to an empty string, which counts as set; the block works only if that empty value
    // is what the save code rejects.
    return ::setenv ("HOME", "", 1) == 0;
}

void restoreHome()
{
    ::setenv ("HOME", savedHome.toRawUTF8(), 1);
}

// Gives each instantiated test the case name as its suffix, for example
// FailedSave.ClosesTheDialogThenShowsAnAlertWithTheReason/ReadOnlyFolder.
std::string failureName (const ::testing::TestParamInfo<FailingSave>& failing)
{
    return failing.param.name;
}

// Each case gets PresetControls' fresh processor, editor and folder, plus one FailingSave as its
// parameter.
class FailedSave : public PresetControls, public ::testing::WithParamInterface<FailingSave>
{
};

TEST_P (FailedSave, ClosesTheDialogThenShowsAnAlertWithTheReason)
{
    const auto& failing = GetParam();
    presets().loadFactoryPreset (4);
    // The block is set up after the factory preset loads, so loading it cannot run into the block.
    const auto blocked = failing.block();
    if (! blocked)
    {
        // Undoing the block before skipping leaves the folder as it was for TearDown and later
        // tests.
        failing.unblock();
        GTEST_SKIP() << "this user can write into a read-only folder";
    }

    probe().promptSave();
    ASSERT_NE (probe().saveDialog(), nullptr);
    probe().saveDialog()->getTextEditor ("name")->setText (failing.typedName);
    pressKey (*probe().saveDialog(), juce::KeyPress::returnKey);

    // The wait ends only when the save dialog is gone and an alert is open, which by openAlert's
    // rule means the error alert.
    const auto alertShown = runMessageLoopUntil ([this]
                                                 { return probe().saveDialog() == nullptr && openAlert() != nullptr; });
    // Unblocks before the assertion, since a failing ASSERT returns at once and would leave
    // permissions, the blocking file or HOME changed for the tests that follow.
    failing.unblock();
    ASSERT_TRUE (alertShown) << "the save dialog stayed open, or no alert followed it";

    auto* alert = openAlert();
    EXPECT_EQ (alert->getName(), "Could not save the preset");
    // Only a part of the description must match, so text added around the reason does not break
    // the test.
    EXPECT_TRUE (alert->getDescription().contains (failing.reason())) << alert->getDescription();

    // Searches recursively for files and folders alike, so not even an empty subfolder may remain.
    EXPECT_EQ (userPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0)
        << "nothing written";
    EXPECT_EQ (presets().getCurrentFactoryIndex(), 4) << "nothing changed";
    EXPECT_EQ (shownName(), "Vocal to Bed - Subtle");

    // Closes the alert and waits for it to leave, so no modal window is still open when the next
    // test starts.
    alert->exitModalState (0);
    EXPECT_TRUE (runMessageLoopUntil ([] { return openAlert() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P (
    PresetControls, FailedSave,
    ::testing::Values (
        FailingSave { "ReadOnlyFolder", "Blocked", makeFolderReadOnly, restoreFolderPermissions,
                      [] {
                          // The expected text quotes the folder's full path and ends with the
                          // system's permission error text.
                          return "Cannot write to the folder \"" + userPresetFolder().getFullPathName()
                                 + "\": Permission denied";
                      } },
        FailingSave { "FolderUnderAFile", "Blocked", putFileWhereTheFoldersParentGoes, removeTheBlockingFile,
                      [] {
                          // The reason names the parent path that is blocked by a file, not the
                          // preset folder itself.
                          return "cannot be created: \"" + userPresetFolder().getParentDirectory().getFullPathName()
                                 + "\" is a file";
                      } },
        FailingSave { "OnlySpaces", "   ", nothingToBlock, nothingToUnblock,
                      [] { return juce::String ("The name is empty."); } },
        FailingSave { "NoHomeFolder", "Anything", unsetHome, restoreHome,
                      [] { return juce::String ("There is no usable home folder"); } }),
    failureName);
}
