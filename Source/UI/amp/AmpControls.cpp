/*
 * Draws the amp's picture knobs and the advanced card's plate, and turns a left click on the
 * faceplate's power switch into a flip of the bypass parameter. The hotspot paints nothing itself,
 * so after a click it repaints its parent, where the switch picture is drawn.
 */
#include "AmpControls.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/dialogs/DialogHost.h"
#include "UI/kit/ParameterAttachments.h"

KnobLookAndFeel::KnobLookAndFeel (juce::Image image) : knobImage (std::move (image)) {}

KnobLookAndFeel::~KnobLookAndFeel() = default;

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    if (! knobImage.isValid())
        return;

    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float side = (float) juce::jmin (width, height);

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (angle, cx, cy));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The int casts drop the fraction so the unturned picture starts on a whole pixel: in a 49 x
    // 48 box cx is 24.5 and side 48, so the left edge 0.5 becomes 0.
    g.drawImage (knobImage, juce::Rectangle<float> ((float) (int) (cx - side * 0.5f), (float) (int) (cy - side * 0.5f), side, side));
}

void AdvancedAmpCard::paint (juce::Graphics& g)
{
    // The dialog card, lifted a little less.
    auto style = dialogCardStyle();
    style.shadow1OffsetY = 14.0f;
    style.shadow2OffsetY = 4.0f;
    drawShadowedCard (g, style, getLocalBounds().toFloat());
}

AmpBypassHotspot::AmpBypassHotspot (VyxQorAmpAudioProcessor& p) : processor (p) {}

void AmpBypassHotspot::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // The parameter changes before the parent is marked dirty, so the next paint reads the new
    // state.
    toggleBooleanParameter (processor.apvts, vyxparams::id::tabBypassAmp);

    if (auto* parent = getParentComponent())
        parent->repaint();
}
