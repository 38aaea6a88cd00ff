#pragma once

#include "plugin/PluginProcessor.h"
#include "platform/SharedTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

struct SpectrumDisplayProbe; // the tests' view of the members

namespace QSP
{
/** The live input, output and reduction spectra on a log axis from 20 Hz to 20 kHz, with the active range
    shown as two edges that can be dragged, alone or together. Polls the processor on the shared tick. */
class SpectrumDisplay : public juce::Component, private QSP::SharedTick::Client
{
public:
    enum RangeTarget
    {
        none = 0,
        lowEdge = 1,
        highEdge = 2,
        band = 3
    };

    explicit SpectrumDisplay (QSP::PluginProcessor& p);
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

    /** One poll of the processor, and a repaint when the picture changed; public so an offline renderer of
        the window can step it. */
    void timerCallback() override;

private:
    using DisplaySpectrum = std::array<float, QSP::maxDisplayNumBins>;

    bool decayTowardsPublishedData();
    bool rangeOrSampleRateChanged();

    void drawSizeOnlyLayers (juce::Graphics& g);
    void renderSizeOnlyLayers (float scale);
    void drawBackgroundAndGrid (juce::Graphics& g) const;
    void drawSpectrumCurve (juce::Graphics& g, const DisplaySpectrum& spectrum, juce::Colour colour, bool fill) const;
    void drawGrid (juce::Graphics& g) const;
    void drawReduction (juce::Graphics& g) const;
    void drawRange (juce::Graphics& g) const;
    void drawListeningHint (juce::Graphics& g) const;
    juce::Colour edgeColour (RangeTarget edge) const;

    void updateCursorForPosition (juce::Point<int> point);
    void writeLowHz (float hz);
    void writeHighHz (float hz);
    float currentLowHz() const;
    float currentHighHz() const;

    float hzToX (float hz) const;
    float xToHz (float x) const;
    float magnitudeToY (float magnitude) const;
    float reductionToY (float reductionDb) const;

    QSP::PluginProcessor& processor;
    const std::atomic<float>* lowHzValue;
    const std::atomic<float>* highHzValue;
    const std::atomic<float>* listenValue;
    bool showsListeningHint = false;
    DisplaySpectrum inputSpectrum {};
    DisplaySpectrum outputSpectrum {};
    std::array<float, QSP::maxNumBins> reductionSpectrum {};
    QSP::FrameSize shownFrame; // of the spectra above
    float spectrumRelease = 0.85f;
    float reductionRelease = 0.5f;
    juce::Rectangle<int> plotArea;
    int dragMode = none;
    int hoverMode = none;
    float dragStartX = 0.0f;
    float dragStartLowHz = 0.0f;
    float dragStartHighHz = 0.0f;

    // What the last tick saw of the range and the sample rate, to tell whether the picture changed.
    float shownLowHz = 0.0f;
    float shownHighHz = 0.0f;
    double shownSampleRate = 0.0;

    // The background, outline, grid and labels, which change only with the size: drawn once per size
    // (and pixel scale) and copied under the curves on every paint.
    juce::Image sizeOnlyLayers;
    float sizeOnlyLayersScale = 0.0f;

    std::optional<QSP::SharedTick::Membership> tick; // from the end of construction to destruction

    friend struct ::SpectrumDisplayProbe; // the tests read the decaying copies through it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
}
