#include "editor/SpectrumDisplay.h"

SpectrumDisplay::SpectrumDisplay (VelmoraQuellspanProcessor& p) : processor (p)
{
    processor.addDisplayReader();
    startTimer (33);
}

SpectrumDisplay::~SpectrumDisplay()
{
    stopTimer();
    processor.removeDisplayReader();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent&) {}
void SpectrumDisplay::mouseExit (const juce::MouseEvent&) {}
void SpectrumDisplay::mouseDown (const juce::MouseEvent&) {}
void SpectrumDisplay::mouseDrag (const juce::MouseEvent&) {}
void SpectrumDisplay::mouseUp (const juce::MouseEvent&) {}
void SpectrumDisplay::paint (juce::Graphics& g) { g.fillAll (QSP::Design::bgSunken); }
void SpectrumDisplay::resized() {}
int SpectrumDisplay::hitTest (juce::Point<int>) const { return none; }
void SpectrumDisplay::timerCallback() { repaint(); }
