/*
 * Builds the plug-in window and keeps it in step with the processor. The constructor styles and
 * adds each child and binds the parameters to their controls through attachControls. It joins the
 * shared tick last, so that timerCallback never meets a half-built window. On each tick,
 * updateReadouts turns the engine's published atomics into texts, and updateAutoModes greys the
 * knobs that an AUTO switch has taken over. Both rebuild a text or a colour only when its inputs
 * differ from those kept in `shown`. The destructor leaves the preset listener list and the tick
 * before its members go.
 */
#include "editor/PluginEditor.h"
#include "parameters/ValueText.h"
#include "editor/Readouts.h"

namespace QSP
{

namespace
{
namespace ID = QSP::Params::ID;
namespace Design = QSP::Design;

// JUCE radio group ids: buttons that share an id turn one another off. The two sets need different
// ids, so that choosing a sidechain mode leaves the listen choice alone.
constexpr int sidechainModeGroup = 1001;
constexpr int listenGroup = 1002;

juce::Font plainFont (float height)
{
    return juce::Font (juce::FontOptions (height, juce::Font::plain));
}

void styleLabel (juce::Label& label, const juce::Font& font, juce::Justification justification)
{
    label.setFont (font);
    label.setJustificationType (justification);
}
}

PluginEditor::PluginEditor (QSP::PluginProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p), spectrumDisplay (p)
{
    // Set before any child is added, so every child draws with this look.
    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, editorHeight);

    addAndMakeVisible (headerBrand);

    versionLabel.setText ("v" + juce::String (QSP::versionString), juce::dontSendNotification);
    styleLabel (versionLabel, plainFont (11.0f), juce::Justification::centredRight);
    versionLabel.setColour (juce::Label::textColourId, Design::textTertiary);
    addAndMakeVisible (versionLabel);

    presetNavigator.onPrevious = [this] { stepPreset (-1); };
    presetNavigator.onNext = [this] { stepPreset (1); };
    presetNavigator.onNameClicked = [this] { onPresetButtonClicked(); };
    presetNavigator.setTitle ("Preset");
    addAndMakeVisible (presetNavigator);

    styleLabel (mainLevelLabel, plainFont (13.0f), juce::Justification::centredLeft);
    addAndMakeVisible (mainLevelLabel);
    styleLabel (sidechainLevelLabel, plainFont (13.0f), juce::Justification::centredLeft);
    addAndMakeVisible (sidechainLevelLabel);
    styleLabel (statusLabel, plainFont (12.0f), juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Design::textTertiary);
    addAndMakeVisible (statusLabel);

    grReadout.setTitle ("Gain reduction");
    addAndMakeVisible (grReadout);
    spectrumDisplay.setTitle ("Spectrum and active range");
    addAndMakeVisible (spectrumDisplay);

    // Each knob gets its rotary style, value box and caption label here; their bounds come later
    // in resized.
    for (auto& knob : knobs)
        setUpKnob (knob);

    for (auto& autoSwitch : autoSwitches)
    {
        autoSwitch.button.setButtonText ("AUTO");
        autoSwitch.button.setColour (juce::ToggleButton::textColourId, Design::textSecondary);
        // A switch whose id is missing from the table gets no accessible title but is still shown.
        if (const auto* parameter = Params::find (autoSwitch.id))
            autoSwitch.button.setTitle (parameter->name);
        addAndMakeVisible (autoSwitch.button);
    }

    sidechainModeLabel.setText ("SC", juce::dontSendNotification);
    styleLabel (sidechainModeLabel, Design::labelFont(), juce::Justification::centredRight);
    sidechainModeLabel.setColour (juce::Label::textColourId, Design::textSecondary);
    addAndMakeVisible (sidechainModeLabel);

    setUpModeButton (stereoModeButton, "STEREO", sidechainModeGroup, "Sidechain mode stereo");
    setUpModeButton (maxModeButton, "MAX", sidechainModeGroup, "Sidechain mode max");
    setUpModeButton (sideModeButton, "SIDE", sidechainModeGroup, "Sidechain mode side");
    // Beside the reduction readout: hear the output, or what the ducking takes away from it.
    setUpModeButton (listenOutputButton, "OUTPUT", listenGroup, "Listen to the output");
    setUpModeButton (listenRemovedButton, "REMOVED", listenGroup, "Listen to what is removed");
    // Set after setUpModeButton so that it overrides the accent: REMOVED lights in the reduction
    // colour, setting it apart from OUTPUT.
    listenRemovedButton.setColour (juce::TextButton::buttonOnColourId, Design::reduction);
    listenRemovedButton.setColour (juce::TextButton::textColourOnId, Design::textPrimary);
    // Members are destroyed in reverse order of declaration. The attachments and ChoiceButtons are
    // declared after the controls they hold, so they go first; keep that order when adding
    // members.
    attachControls();

    processorRef.getPresetManager().addListener (this); // the listener list never holds it twice
    // Shows the current preset from the start rather than after the first change.
    updatePresetButtonText();

    tick.emplace (static_cast<QSP::SharedTick::Client&> (*this)); // the base is private
}

PluginEditor::~PluginEditor()
{
    // Leaves the preset manager's list and then stops the tick, so no callback reaches the editor
    // while its members are being destroyed.
    processorRef.getPresetManager().removeListener (this);
    tick.reset();
    // Cleared before the lookAndFeel member is destroyed, since JUCE asserts when a look is
    // deleted while a component still uses it.
    setLookAndFeel (nullptr);
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (Design::bg);
}

// A linear search over the eight knobs by parameter id; it returns null when no knob turns that
// parameter.
PluginEditor::Knob* PluginEditor::knobFor (const juce::String& parameterId)
{
    for (auto& knob : knobs)
        if (knob.id == parameterId)
            return &knob;
    return nullptr;
}

// The same search over the two AUTO switches.
PluginEditor::AutoSwitch* PluginEditor::autoSwitchFor (const juce::String& parameterId)
{
    for (auto& autoSwitch : autoSwitches)
        if (autoSwitch.id == parameterId)
            return &autoSwitch;
    return nullptr;
}

/** Each parameter of the table to its control: a number to its knob, a switch to its AUTO button, the
    sidechain mode to its three buttons. */
void PluginEditor::attachControls()
{
    auto& tree = processorRef.getParameterTree();

    for (const auto& parameter : Params::table)
    {
        switch (parameter.kind)
        {
            case Params::Kind::number:
                // A number parameter with no knob is left unbound.
                if (auto* knob = knobFor (parameter.id))
                    sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, parameter.id, knob->slider));
                break;
            case Params::Kind::toggle:
                if (auto* autoSwitch = autoSwitchFor (parameter.id))
                    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (tree, parameter.id, autoSwitch->button));
                break;
            case Params::Kind::choice:
            default:
                // Choice and any other kind: the listen parameter binds to OUTPUT and REMOVED, and
                // any other id binds to the three sidechain-mode buttons.
                bindChoiceButtons (parameter.id == ID::listen ? listen : sidechainMode);
                break;
        }
    }

    // The raw, denormalised value, read on each tick for the status text. JUCE returns null for an
    // id missing from the tree.
    stereoModeValue = tree.getRawParameterValue (ID::stereoSidechainMode);
}

void PluginEditor::setUpKnob (Knob& knob)
{
    auto& slider = knob.slider;
    auto& label = knob.label;
    // "RANGE LOW" gives the accessible title "Range low" below, while the label keeps the upper
    // case.
    const juce::String caption (knob.caption);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box sits under the knob, 70 by 18, and can be edited, since the false is
    // isReadOnly.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, Design::textPrimary);
    // Screen readers announce the caption ("Sensitivity"), not the upper-case look.
    slider.setTitle (caption.substring (0, 1) + caption.substring (1).toLowerCase());
    addAndMakeVisible (slider);

    label.setText (caption, juce::dontSendNotification);
    styleLabel (label, Design::labelFont(), juce::Justification::centred);
    label.setColour (juce::Label::textColourId, Design::textSecondary);
    addAndMakeVisible (label);
}

void PluginEditor::setUpModeButton (juce::TextButton& button, const juce::String& text, int radioGroup,
                                    const juce::String& title)
{
    button.setButtonText (text);
    // A click turns the button on, and its radio group id makes JUCE turn the group's other
    // buttons off. A click on a button that is already on leaves it on.
    button.setClickingTogglesState (true);
    button.setRadioGroupId (radioGroup);
    button.setColour (juce::TextButton::buttonColourId, Design::bgRaised);
    button.setColour (juce::TextButton::buttonOnColourId, Design::accent);
    button.setColour (juce::TextButton::textColourOffId, Design::textSecondary);
    button.setColour (juce::TextButton::textColourOnId, Design::bgSunken);
    button.setTitle (title);
    addAndMakeVisible (button);
}

void PluginEditor::bindChoiceButtons (ChoiceButtons& choice)
{
    // With an unknown id, the buttons stay unbound and their clicks set no parameter.
    auto* parameter = processorRef.getParameterTree().getParameter (choice.id);
    if (parameter == nullptr)
        return;

    const auto show = [&choice] (float value)
    {
        // Rounds the parameter's value to a button index and clamps it below at 0. For example,
        // 1.6 gives 2 and lights the third button; an index past the last button leaves every
        // button off.
        const auto index = (size_t) juce::jmax (0, juce::roundToInt (value));
        for (size_t i = 0; i < choice.buttons.size(); ++i)
            choice.buttons[i]->setToggleState (i == index, juce::dontSendNotification);
    };
    // The attachment calls show on the message thread whenever the parameter changes; there is no
    // undo manager.
    choice.attachment = std::make_unique<juce::ParameterAttachment> (*parameter, show, nullptr);
    // Lights the button of the current value at once rather than waiting for the first change.
    choice.attachment->sendInitialUpdate();

    for (size_t index = 0; index < choice.buttons.size(); ++index)
    {
        auto* button = choice.buttons[index];
        // choice is a member, and the button is one of the editor's members, so both outlive the
        // handler.
        button->onClick = [&choice, button, index]
        {
            // One complete gesture per click, also when the button was already on.
            if (button->getToggleState())
            {
                choice.attachment->beginGesture();
                // The value is the index itself, not a 0 to 1 fraction: ParameterAttachment
                // converts it to the parameter's normalised range.
                choice.attachment->setValueAsPartOfGesture ((float) index);
                choice.attachment->endGesture();
            }
        };
    }
}

void PluginEditor::presetStateChanged()
{
    updatePresetButtonText();
}

//==============================================================================
void PluginEditor::resized()
{
    // A 16 margin leaves 808 by 560 of the 840 by 592 window. The rows below, with their gaps,
    // take 544 of the 560 from the top.
    auto area = getLocalBounds().reduced (16);

    auto header = area.removeFromTop (24);
    versionLabel.setBounds (header.removeFromRight (80));
    headerBrand.setBounds (header);
    area.removeFromTop (8);

    presetNavigator.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);

    auto meters = area.removeFromTop (24);
    // Taken from the right: readout 112, gap 8, REMOVED 80, OUTPUT 72, gap 8. The 528 that remain
    // split into 264 for each level text.
    grReadout.setBounds (meters.removeFromRight (112));
    meters.removeFromRight (8);
    listenRemovedButton.setBounds (meters.removeFromRight (80));
    listenOutputButton.setBounds (meters.removeFromRight (72));
    meters.removeFromRight (8);
    mainLevelLabel.setBounds (meters.removeFromLeft (meters.getWidth() / 2));
    sidechainLevelLabel.setBounds (meters);
    area.removeFromTop (8);

    spectrumDisplay.setBounds (area.removeFromTop (248));
    area.removeFromTop (8);

    auto knobRow = area.removeFromTop (128);
    // Eight equal columns, one per knob: 808 / 8 = 101.
    const auto column = area.getWidth() / 8;
    // A knob's column follows from its index in the array, found by pointer difference. ATTACK,
    // the fourth knob, starts at 16 + 3 * 101 = 319; removeFromTop never moves area's x.
    const auto columnX = [&] (const Knob& knob) { return area.getX() + (int) (&knob - knobs.data()) * column; };

    for (auto& knob : knobs)
    {
        const auto x = columnX (knob);
        knob.label.setBounds (x, knobRow.getY(), column, 16);
        // The slider is inset 8 on each side (85 wide) and starts 4 below the 16-high caption. It
        // is 104 high, and that height includes its value box.
        knob.slider.setBounds (x + 8, knobRow.getY() + 16 + 4, column - 16, knobRow.getHeight() - 16 - 8);
    }
    area.removeFromTop (4);

    auto switches = area.removeFromTop (24);
    for (auto& autoSwitch : autoSwitches)
        if (const auto* knob = knobFor (autoSwitch.knobId))
            autoSwitch.button.setBounds (columnX (*knob) + 16, switches.getY(), column - 32, switches.getHeight());
    // The mode controls take 250 from the right of the same row, starting at 574. The label takes
    // 24 and the three buttons 75 each, 249 in all.
    auto modes = switches.removeFromRight (250);
    sidechainModeLabel.setBounds (modes.removeFromLeft (24));
    stereoModeButton.setBounds (modes.removeFromLeft (75));
    maxModeButton.setBounds (modes.removeFromLeft (75));
    sideModeButton.setBounds (modes.removeFromLeft (75));
    area.removeFromTop (4);

    statusLabel.setBounds (area.removeFromTop (24));
}

//==============================================================================
void PluginEditor::timerCallback()
{
    updateReadouts();
    updateAutoModes();
}

/** Keeps `now` and says whether it differs from what was kept; the first value always does. Texts are made
    only from inputs that changed, so an idle window formats nothing. */
template <typename T>
static bool keepIfChanged (std::optional<T>& kept, const T& now)
{
    if (kept.has_value() && QSP::Readouts::sameValue (*kept, now))
        return false;

    kept = now;
    return true;
}

void PluginEditor::updateReadouts()
{
    auto& p = processorRef;
    // Each published value is loaded once per tick, so the check and the text use the same number.
    const auto mainRms = p.getEngine().mainInputRms.load();
    const auto sidechainRms = p.getEngine().sidechainRms.load();
    const auto connected = p.getEngine().sidechainConnected.load();

    if (keepIfChanged (shown.mainRms, mainRms))
        mainLevelLabel.setText ("Main In:  " + QSP::Readouts::levelText (mainRms), juce::dontSendNotification);

    // Evaluated apart from the condition. Inside the `||` it would be skipped whenever the
    // connection changed, and the kept sidechain level would go stale.
    const auto sidechainRmsChanged = keepIfChanged (shown.sidechainRms, sidechainRms);
    if (keepIfChanged (shown.connected, connected) || sidechainRmsChanged)
        sidechainLevelLabel.setText ("Sidechain:  " + QSP::Readouts::levelText (sidechainRms)
                                         + (connected ? "   [active]" : "   [not connected]"),
                                     juce::dontSendNotification);

    // Starts at zero, so negative bins never lower the readout. Relaxed loads are used because
    // each bin is read on its own.
    auto maxReduction = 0.0f;
    for (const auto& bin : p.getEngine().reductionDb)
        maxReduction = juce::jmax (maxReduction, bin.load (std::memory_order_relaxed));

    // grHoldDb and grHoldCounter carry the hold from one tick to the next; only the held value
    // reaches the text.
    const auto heldDb = QSP::Readouts::advanceHold (grHoldDb, grHoldCounter, maxReduction);
    if (keepIfChanged (shown.reductionDb, heldDb))
    {
        const auto text = QSP::oneDecimal (heldDb) + " dB";
        // Two values that give the same text repaint nothing.
        if (text != grReadout.valueText)
        {
            grReadout.valueText = text;
            grReadout.repaint();
        }
    }

    QSP::Readouts::StatusInputs status;
    status.sidechainConnected = connected;
    status.sidechainFrameCount = p.getEngine().sidechainFrameCount.load();
    // Read from the switch, which its ButtonAttachment keeps in step with the parameter.
    status.autoSensitivityOn = autoSwitchFor (ID::autoSensitivity)->button.getToggleState();
    status.effectiveThresholdDb = p.getEngine().effectiveThresholdDb.load();
    // Rounds the raw choice value: 1.8 + 0.5 truncates to 2, which is SIDE, the third of
    // sidechainMode's buttons. A null pointer counts as not selected.
    status.sideModeSelected = stereoModeValue != nullptr && (int) (stereoModeValue->load() + 0.5f) == 2;
    status.sidechainSideRms = p.getEngine().sidechainSideRms.load();
    status.latencySamples = p.getLatencySamples();
    if (keepIfChanged (shown.status, status))
        statusLabel.setText (QSP::Readouts::statusText (status), juce::dontSendNotification);
}

void PluginEditor::updateAutoModes()
{
    // A knob under AUTO is disabled, which makes this look draw it in the disabled colours, and
    // its caption drops to the tertiary grey.
    const auto greyWhileAuto = [] (juce::Slider& knob, juce::Label& caption, bool autoOn)
    {
        knob.setEnabled (! autoOn);
        caption.setColour (juce::Label::textColourId, autoOn ? Design::textTertiary : Design::textSecondary);
    };

    for (size_t i = 0; i < autoSwitches.size(); ++i)
        if (const auto autoOn = autoSwitches[i].button.getToggleState(); keepIfChanged (shown.autoOn[i], autoOn))
            if (auto* knob = knobFor (autoSwitches[i].knobId))
                greyWhileAuto (knob->slider, knob->label, autoOn);
}
}

// The plug-in's window is made here, with the window's code, so that the plug-in never includes it.
juce::AudioProcessorEditor* QSP::PluginProcessor::createEditor()
{
    // The caller owns the returned editor. The editor keeps a reference to this processor, so the
    // processor must outlive it.
    return new PluginEditor (*this);
}
