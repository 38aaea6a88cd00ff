#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The live input, output and reduction spectra on a log axis from 20 Hz to 20 kHz, with the active range
    shown as two edges that can be dragged, alone or together. Polls the processor on its own timer. */
class SpectrumDisplay : public juce::Component, private juce::Timer
{
public:
    enum RangeTarget
    {
        none = 0,
        lowEdge = 1,
        highEdge = 2,
        band = 3
    };

    explicit SpectrumDisplay (VelmoraQuellspanProcessor& p);
    ~SpectrumDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** What a press at this point would grab (a RangeTarget); the toolkit's own hit test is untouched. */
    using juce::Component::hitTest;
    int hitTest (juce::Point<int> point) const;

    /** One poll of the processor and a repaint; public so an offline renderer of the window can step it. */
    void timerCallback() override;

private:

    VelmoraQuellspanProcessor& processor;
};
