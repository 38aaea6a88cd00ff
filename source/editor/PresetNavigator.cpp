#include "editor/PresetNavigator.h"

namespace QSP
{
PresetNavigator::PresetNavigator() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
PresetNavigator::~PresetNavigator() = default;
void PresetNavigator::mouseMove (const juce::MouseEvent&) {}
void PresetNavigator::mouseExit (const juce::MouseEvent&) {}
void PresetNavigator::mouseUp (const juce::MouseEvent&) {}
void PresetNavigator::paint (juce::Graphics& g) { g.fillAll (Design::bgRaised); }
}
