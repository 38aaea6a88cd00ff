// The window as a whole: layout, the bound controls, the readouts and the drawing.
#include "EditorTestSupport.h"
#include "PresetTestSupport.h"

#include <cmath>
#include <map>

namespace
{
using qsp::test::EditorFixture;

// The editor is a fixed 840 × 592 window; each control must sit at its exact pixel rectangle, and
// a failure names the control by its title.
TEST_F (EditorFixture, LaysOutEveryControlAtItsFixedPlace)
{
    auto p = probe();
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 840, 592));

    // The level meters, the two listen buttons and the readout share the 24 px row at y 88; the
    // automatic toggles and the mode buttons share the row at y 508.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &p.mainLevel(), { 16, 88, 264, 24 } },
        { &p.sidechainLevel(), { 280, 88, 264, 24 } },
        { &p.listenButton (0), { 552, 88, 72, 24 } },
        { &p.listenButton (1), { 624, 88, 80, 24 } },
        { &p.readout(), { 712, 88, 112, 24 } },
        { &p.navigator(), { 16, 48, 808, 32 } },
        { &p.display(), { 16, 120, 808, 248 } },
        { &p.autoSensitivity(), { 133, 508, 69, 24 } },
        { &p.autoRelease(), { 436, 508, 69, 24 } },
        { &p.modeButton (0), { 598, 508, 75, 24 } },
        { &p.modeButton (1), { 673, 508, 75, 24 } },
        { &p.modeButton (2), { 748, 508, 75, 24 } },
        { &p.status(), { 16, 536, 808, 24 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getTitle();
}
}

namespace
{
using qsp::test::EditorFixture;
namespace ID = QSP::Params::ID;

/** Counts what the host would see of one parameter: value changes and gestures. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    // The view registers on construction and unregisters on destruction, so it must not outlive
    // its parameter.
    explicit HostView (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    // The flag tells a gesture's start from its end, so one complete gesture raises both counts by
    // one.
    void parameterGestureChanged (int, bool starting) override { starting ? ++gestureStarts : ++gestureEnds; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, gestureStarts = 0, gestureEnds = 0;
};

// Each case's publish writes the engine fields the editor reads; an expected text left null is not
// checked.
struct ReadoutCase
{
    const char* what;
    std::function<void (QSP::PluginProcessor&)> publish;
    const char* mainLevel;
    const char* sidechainLevel;
    const char* status;
};

TEST_F (EditorFixture, ShowsLevelsAndStatusFromWhatTheProcessorPublishes)
{
    // This builds a publisher for a live sidechain with n frames, a side RMS and a stereo mode;
    // mode / 2 maps the choices 0, 1 and 2 onto 0, 0.5 and 1.
    const auto frames = [] (int n, float side, float mode)
    {
        return [=] (QSP::PluginProcessor& p)
        {
            p.getEngine().sidechainConnected = true;
            p.getEngine().sidechainFrameCount = n;
            p.getEngine().sidechainSideRms = side;
            p.getParameterTree().getParameter (ID::stereoSidechainMode)->setValueNotifyingHost (mode / 2.0f);
        };
    };

    // The cases run in order on one processor, so a field a case leaves alone keeps its earlier
    // value. By 20 log10, 0.1 gives -20.0, 0.5 gives -6.0 and 0.01 gives -40.0, while 1e-7 (-140
    // dB) and NaN both show -120.
    const std::vector<ReadoutCase> cases {
        { "silence, no sidechain", [] (auto& p) { p.getEngine().mainInputRms = 0.0f; p.getEngine().sidechainConnected = false; },
          "Main In:  -inf dB", "Sidechain:  -inf dB   [not connected]",
          "Activate sidechain in your DAW and route a second track to it." },
        { "full scale", [] (auto& p) { p.getEngine().mainInputRms = 1.0f; }, "Main In:  0.0 dBFS RMS", nullptr, nullptr },
        { "-20 dB", [] (auto& p) { p.getEngine().mainInputRms = 0.1f; }, "Main In:  -20.0 dBFS RMS", nullptr, nullptr },
        { "below the floor", [] (auto& p) { p.getEngine().mainInputRms = 0.0000001f; }, "Main In:  -120.0 dBFS RMS", nullptr, nullptr },
        { "not a number", [] (auto& p) { p.getEngine().mainInputRms = std::nanf (""); }, "Main In:  -120.0 dBFS RMS", nullptr, nullptr },
        { "waiting for a frame", [] (auto& p) { p.getEngine().sidechainConnected = true; p.getEngine().sidechainFrameCount = 0; p.getEngine().sidechainRms = 0.5f; },
          nullptr, "Sidechain:  -6.0 dBFS RMS   [active]", "Sidechain bus active, waiting for first FFT frame..." },
        { "stereo mode", frames (120, 0.01f, 0.0f), nullptr, nullptr,
          "Spectral ducker live. Frames: 120    (1024 sample latency)" },
        { "max mode", frames (120, 0.01f, 1.0f), nullptr, nullptr,
          "Spectral ducker live. Frames: 120    (1024 sample latency)" },
        { "side mode", frames (120, 0.01f, 2.0f), nullptr, nullptr,
          "Spectral ducker live. Frames: 120    SC L-R: -40.0 dB    (1024 sample latency)" },
        { "side mode, no side signal", frames (120, 0.0f, 2.0f), nullptr, nullptr,
          "Spectral ducker live. Frames: 120    SC L-R: -inf dB    (1024 sample latency)" },
        { "auto sensitivity", [] (auto& p)
          {
              p.getEngine().sidechainConnected = true;
              p.getEngine().sidechainFrameCount = 7;
              p.getEngine().effectiveThresholdDb = -37.25f; // a tie: rounds away from zero
              p.getParameterTree().getParameter (ID::autoSensitivity)->setValueNotifyingHost (1.0f);
          },
          nullptr, nullptr, "Auto-Sensitivity tracking. Effective threshold: -37.3 dBFS" },
    };

    auto p = probe();
    for (const auto& c : cases)
    {
        // The tick makes the editor read what was just published; only the non-null expectations
        // are compared.
        c.publish (harness.processor);
        p.tick();
        if (c.mainLevel != nullptr)
        {
            EXPECT_EQ (p.mainLevel().getText(), c.mainLevel) << c.what;
        }
        if (c.sidechainLevel != nullptr)
        {
            EXPECT_EQ (p.sidechainLevel().getText(), c.sidechainLevel) << c.what;
        }
        if (c.status != nullptr)
        {
            EXPECT_EQ (p.status().getText(), c.status) << c.what;
        }
    }
}

TEST_F (EditorFixture, HoldsTheGainReductionPeakThenLetsItFall)
{
    auto p = probe();
    // Once installed as the readout's cached image, the counter is owned and deleted by the
    // readout.
    auto* counter = new qsp::test::RepaintCounter();
    p.readout().setCachedComponentImage (counter);
    counter->repaints = 0; // installing it repaints once

    auto& reduction = harness.processor.getEngine().reductionDb;
    // The 12 dB peak lasts a single tick, so everything shown afterwards is the hold and the fall.
    reduction[200] = 12.0f;
    p.tick();
    reduction[200] = 0.0f;

    std::vector<juce::String> shown { p.readout().valueText };
    for (int tick = 0; tick < 60; ++tick)
    {
        p.tick();
        shown.push_back (p.readout().valueText);
    }

    // The figures fit a 30-tick hold and a fall of 2/3 dB per tick: 12 - 2/3 = 11.33 shows 11.3,
    // 17 steps leave 0.67, shown as 0.7, and the 18th step reaches 0.
    for (int tick = 0; tick <= 30; ++tick)
        EXPECT_EQ (shown[(size_t) tick], "12.0 dB") << "held at tick " << tick;
    EXPECT_EQ (shown[31], "11.3 dB");
    EXPECT_EQ (shown[32], "10.7 dB");
    EXPECT_EQ (shown[47], "0.7 dB");
    for (size_t tick = 48; tick < shown.size(); ++tick)
        EXPECT_EQ (shown[tick], "0.0 dB") << "from the 18th falling tick, tick " << tick;

    // One repaint for the peak, one per falling step; none while the text stays.
    EXPECT_EQ (counter->repaints, 1 + 18);
}

// The 9 dB peak arrives 21 ticks after the 6 dB one, inside its hold. After 30 more ticks the
// readout still shows 9.0, so the hold restarted, and the next tick drops 2/3 dB to 8.3.
TEST_F (EditorFixture, ALargerPeakDuringTheHoldReplacesItAndRestartsTheHold)
{
    auto p = probe();
    auto& reduction = harness.processor.getEngine().reductionDb;
    reduction[10] = 6.0f;
    p.tick();
    reduction[10] = 0.0f;
    for (int tick = 0; tick < 20; ++tick)
        p.tick();

    reduction[300] = 9.0f;
    p.tick();
    reduction[300] = 0.0f;
    for (int tick = 0; tick < 30; ++tick)
        p.tick();
    EXPECT_EQ (p.readout().valueText, "9.0 dB");
    p.tick();
    EXPECT_EQ (p.readout().valueText, "8.3 dB");
}

TEST_F (EditorFixture, GreysTheKnobsThatAutomaticModesDrive)
{
    auto p = probe();
    auto& tree = harness.processor.getParameterTree();

    for (const bool on : { true, false })
    {
        // Both automatic modes switch together, and queued messages run before the tick refreshes
        // the controls.
        tree.getParameter (ID::autoSensitivity)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        tree.getParameter (ID::autoRelease)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        qsp::test::pumpMessages();
        p.tick();

        EXPECT_EQ (p.sensitivity().isEnabled(), ! on);
        EXPECT_EQ (p.release().isEnabled(), ! on);
        // Knobs driven by an automatic mode get captions in the tertiary text colour; the others
        // keep the secondary colour.
        const auto caption = on ? QSP::Design::textTertiary : QSP::Design::textSecondary;
        EXPECT_EQ (p.sensitivityCaption().findColour (juce::Label::textColourId), caption);
        EXPECT_EQ (p.releaseCaption().findColour (juce::Label::textColourId), caption);
    }
}

TEST (EditorModeButtons, ShowTheCurrentModeWhenTheEditorOpens)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        // The mode is set before the editor exists, so the buttons must show it from construction,
        // with no tick or message pump.
        qsp::test::Harness harness { true };
        harness.set (ID::stereoSidechainMode, (float) mode);
        QSP::PluginEditor editor (harness.processor);
        EditorProbe p (editor);
        for (int button = 0; button < 3; ++button)
            EXPECT_EQ (p.modeButton (button).getToggleState(), button == mode) << "mode " << mode;
    }
}

TEST_F (EditorFixture, HostAutomationMovesTheModeButtonsWithoutASecondChange)
{
    auto p = probe();
    auto& parameter = *harness.processor.getParameterTree().getParameter (ID::stereoSidechainMode);
    int clicks = 0;
    for (int button = 0; button < 3; ++button)
    {
        auto original = p.modeButton (button).onClick;
        // Each click handler is wrapped so that calls are counted while the original behaviour is
        // kept.
        p.modeButton (button).onClick = [&clicks, original] { ++clicks; original(); };
    }

    HostView host (parameter);
    // Automation selects choice 2. The buttons must follow without firing their click handlers,
    // since a fired handler would send the host a second change.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (2.0f));
    qsp::test::pumpMessages();

    EXPECT_TRUE (p.modeButton (2).getToggleState());
    EXPECT_FALSE (p.modeButton (0).getToggleState());
    EXPECT_FALSE (p.modeButton (1).getToggleState());
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (host.gestureStarts, 0);
}

TEST_F (EditorFixture, AClickOnAModeButtonIsOneCompleteGesture)
{
    auto p = probe();
    auto& parameter = *harness.processor.getParameterTree().getParameter (ID::stereoSidechainMode);
    HostView host (parameter);

    // A click must set the value inside exactly one start and end gesture pair.
    p.modeButton (1).triggerClick();
    qsp::test::pumpMessages();
    EXPECT_EQ (harness.raw (ID::stereoSidechainMode), 1.0f);
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (host.gestureStarts, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    EXPECT_FALSE (p.modeButton (0).getToggleState());
    EXPECT_TRUE (p.modeButton (1).getToggleState());

    // Clicking the button that is already on: still one gesture, the others stay off.
    p.modeButton (1).triggerClick();
    qsp::test::pumpMessages();
    // Clicking again repeats the gesture pair even though the value is already 1.
    EXPECT_EQ (host.gestureStarts, 2);
    EXPECT_EQ (host.gestureEnds, 2);
    EXPECT_TRUE (p.modeButton (1).getToggleState());
    EXPECT_FALSE (p.modeButton (0).getToggleState());
    EXPECT_FALSE (p.modeButton (2).getToggleState());
}

// The listen switch: a click is one gesture, the host's changes move the buttons, and while "Removed"
// plays the display carries a badge in the reduction colour above the plot's centre.
TEST_F (EditorFixture, ListenButtonsSwitchWhatPlaysAndTheDisplayShowsWhenTheRemovedPartPlays)
{
    auto p = probe();
    auto& parameter = *harness.processor.getParameterTree().getParameter (ID::listen);
    HostView host (parameter);
    // This runs the display's timer by hand so it takes up the listen state, then samples the
    // pixel where the badge is drawn.
    const auto badgePixel = [&p]
    {
        p.display().timerCallback();
        return p.display().createComponentSnapshot (p.display().getLocalBounds()).getPixelAt (400, 12);
    };

    EXPECT_TRUE (p.listenButton (0).getToggleState());
    EXPECT_NE (badgePixel(), QSP::Design::reduction);

    p.listenButton (1).triggerClick();
    qsp::test::pumpMessages();
    EXPECT_EQ (harness.raw (ID::listen), 1.0f);
    EXPECT_EQ (host.gestureStarts, 1);
    EXPECT_EQ (host.gestureEnds, 1);
    EXPECT_FALSE (p.listenButton (0).getToggleState());
    EXPECT_TRUE (p.listenButton (1).getToggleState());
    EXPECT_EQ (badgePixel(), QSP::Design::reduction);

    // A change made on the host side moves the buttons back and removes the badge.
    parameter.setValueNotifyingHost (0.0f);
    qsp::test::pumpMessages();
    EXPECT_TRUE (p.listenButton (0).getToggleState());
    EXPECT_FALSE (p.listenButton (1).getToggleState());
    EXPECT_NE (badgePixel(), QSP::Design::reduction);
}

TEST (EditorLifetime, ReopeningLeavesOneListenerRegistration)
{
    qsp::test::Harness harness { true };
    auto& presets = harness.processor.getPresetManager();
    const auto before = presets.getNumListeners();

    // Each editor lives for one round: it adds one preset listener while it exists and removes it
    // when destroyed.
    for (int round = 0; round < 3; ++round)
    {
        QSP::PluginEditor editor (harness.processor);
        EXPECT_EQ (presets.getNumListeners(), before + 1);
    }
    EXPECT_EQ (presets.getNumListeners(), before);

    // The processor keeps working with no editor listening.
    presets.loadFactoryPreset (3);
    EXPECT_EQ (presets.getCurrentFactoryIndex(), 3);
}

TEST_F (EditorFixture, EveryControlCarriesAnAccessibleTitle)
{
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "SENSITIVITY", "Sensitivity" }, { "DEPTH", "Depth" }, { "ATTACK", "Attack" }, { "RELEASE", "Release" },
        { "RANGE LOW", "Range low" }, { "RANGE HIGH", "Range high" }, { "MIX", "Mix" }, { "OUTPUT", "Output" },
    };

    std::map<juce::String, juce::String> titleByCaption;
    // Sliders are keyed by their upper-cased title; a caption with no match reads back an empty
    // string and fails the comparison.
    for (auto* child : editor->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            titleByCaption[slider->getTitle().toUpperCase()] = slider->getTitle();

    for (const auto& [caption, title] : expected)
        EXPECT_EQ (titleByCaption[caption], title);

    for (auto* child : editor->getChildren())
    {
        // Every button and slider must carry a non-empty title; a failure names the control.
        if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr)
        {
            EXPECT_TRUE (child->getTitle().isNotEmpty()) << child->getName();
        }
    }
}

//==============================================================================
/** The value arc's colour where every value draws it: on the arc's radius at the start angle. */
juce::Colour valueArcStartPixel (QSP::PluginEditor& editor, juce::Slider& knob)
{
    // The snapshot is taken at scale 1, so pixel coordinates equal editor coordinates.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto area = knob.getBounds().withTrimmedBottom (18); // the value box sits below the knob
    // The knob's drawing square is taken as the smaller side less 6 px, with the arc at 0.92 of
    // its half; a 64 px area gives s 58 and radius 26.68.
    const auto s = (float) juce::jmin (area.getWidth(), area.getHeight()) - 6.0f;
    const auto radius = 0.92f * s / 2.0f;
    // Rotary angles run clockwise from twelve o'clock, so x adds the sine and y subtracts the
    // cosine.
    const auto angle = knob.getRotaryParameters().startAngleRadians;
    const auto x = (float) area.getX() + (float) area.getWidth() / 2.0f + radius * std::sin (angle);
    const auto y = (float) area.getY() + (float) area.getHeight() / 2.0f - radius * std::cos (angle);
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

TEST_F (EditorFixture, DrawsEnabledAndDisabledKnobsInTheirOwnColours)
{
    auto p = probe();
    // With auto sensitivity on, the sensitivity arc turns tertiary while the release arc, whose
    // automatic mode is off, keeps the accent colour.
    EXPECT_EQ (valueArcStartPixel (*editor, p.sensitivity()), QSP::Design::accent);

    harness.set (ID::autoSensitivity, 1.0f);
    qsp::test::pumpMessages();
    p.tick();
    EXPECT_EQ (valueArcStartPixel (*editor, p.sensitivity()), QSP::Design::textTertiary);
    EXPECT_EQ (valueArcStartPixel (*editor, p.release()), QSP::Design::accent);
}

// The window's vblank timer stops while nothing is to be painted (once the back buffer has gone unused for
// 3 s); a repaint and a new vblank listener must start it again.
TEST_F (EditorFixture, AWindowLeftIdleStillPaintsAChangeAndCallsANewVBlankListener)
{
    // A real window with a peer is needed to count painted frames and to receive vblanks.
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (qsp::test::runMessageLoopUntil ([peer] { return peer->getNumFramesPainted() > 0; }));

    // 3.5 s outlasts the 3 s idle period, so the following 300 ms must add no frames.
    qsp::test::pumpMessages (3500);
    const auto settledFrames = peer->getNumFramesPainted();
    qsp::test::pumpMessages (300);
    EXPECT_EQ (peer->getNumFramesPainted(), settledFrames) << "a window where nothing changes paints nothing";

    {
        int vBlanks = 0;
        // The attachment lives only in this block and must be called three times while the window
        // is idle.
        const juce::VBlankAttachment attachment (editor.get(), [&vBlanks] { ++vBlanks; });
        EXPECT_TRUE (qsp::test::runMessageLoopUntil ([&vBlanks] { return vBlanks >= 3; }))
            << "a vblank listener added to the idle window is never called";
    }

    // Without the listener the timer stops again at its next vblank.
    qsp::test::pumpMessages (100);
    // A new analyser magnitude, stored the way the audio side stores it, gives the display
    // something to paint, so frames must resume.
    harness.processor.getEngine().inputAnalyser.magnitudes[200].store (500.0f);
    EXPECT_TRUE (qsp::test::runMessageLoopUntil ([&] { return peer->getNumFramesPainted() > settledFrames; }))
        << "a new spectrum frame never reached the idle window";
}

TEST (EditorLookAndFeel, DrawsAKnobWhoseParentIsDisabledAsDisabled)
{
    QSP::LookAndFeel lookAndFeel;
    juce::Component parent;
    // The knob has no text box, so it fills its 40 × 40 bounds and its centre is (20, 20).
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    parent.setLookAndFeel (&lookAndFeel);
    parent.addAndMakeVisible (knob);
    parent.setBounds (0, 0, 40, 40);
    knob.setBounds (0, 0, 40, 40);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    // Only the parent is disabled; the knob must still be drawn as disabled.
    parent.setEnabled (false);

    const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    // Small bounds keep the minimum strokes: the value arc is 4 px wide at radius 0.92 * 17.
    const auto angle = knob.getRotaryParameters().startAngleRadians;
    // 17 is (40 - 6) / 2, the same drawing square that valueArcStartPixel assumes.
    const auto radius = 0.92f * 17.0f;
    const auto pixel = image.getPixelAt ((int) std::floor (20.0f + radius * std::sin (angle)),
                                         (int) std::floor (20.0f - radius * std::cos (angle)));
    EXPECT_EQ (pixel, QSP::Design::textTertiary);
    parent.setLookAndFeel (nullptr);
}
}
