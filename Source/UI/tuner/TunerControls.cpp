// The tuner panel's own controls: the MUTE button's look and the reference-pitch control.

#include "TunerComponent.h"

#include "UI/kit/Fonts.h"

#include <cmath>

//==================================================================================================
void TunerComponent::MuteLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const juce::Colour body (on ? 0xFFC1131F : 0xFF383838);
    const juce::Colour hover (on ? 0xFFD6361F : 0xFF484848);

    const auto& props = button.getProperties();
    // If the hover property is set it replaces the highlighted flag, so the colour can sit
    // part-way between the two; without it the mix is only 0 or 1.
    const double hoverMix = props.contains ("vyx_muteHoverMix") ? (double) props["vyx_muteHoverMix"] : (highlighted ? 1.0 : 0.0);
    double flash = down ? 1.0 : 0.0;
    // A held button keeps the full flash whatever the property says: 0.4 in the property gives an
    // overlay alpha of 0.12, holding the button down gives 0.3.
    if (props.contains ("vyx_muteClickFlashMix"))
        flash = juce::jmax (flash, (double) props["vyx_muteClickFlashMix"]);

    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
    g.setColour (body.interpolatedWith (hover, (float) juce::jlimit (0.0, 1.0, hoverMix)));
    g.fillRoundedRectangle (area, 12.0f);

    if (flash > 0.0005)
    {
        g.setColour (juce::Colour (0xFF7A7A7A).withAlpha ((float) juce::jmin (1.0, 0.3 * flash)));
        g.fillRoundedRectangle (area, 12.0f);
    }
}

void TunerComponent::MuteLNF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (makeMediumFont (18.0f));
    g.drawFittedText (button.getButtonText(), 10, 10, juce::jmax (0, button.getWidth() - 20), juce::jmax (0, button.getHeight() - 20),
                      juce::Justification::centred, 1);
}

//==================================================================================================
void TunerComponent::ReferenceControl::commit_ (float hz)
{
    // Every edit passes through here, so setPitch only receives clamped values, and value is
    // already updated when the callback runs.
    value = clampReference (hz);
    if (setPitch)
        setPitch (value);
    repaint();
}

void TunerComponent::ReferenceControl::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TunerComponent::ReferenceControl::mouseExit (const juce::MouseEvent&) { repaint(); }

void TunerComponent::ReferenceControl::mouseDown (const juce::MouseEvent& e)
{
    // Start from the owner's current pitch, since dragStartValue is copied from value below and
    // the whole drag is measured from it.
    if (getPitch)
        value = clampReference (getPitch());
    dragging = true;
    dragStartY = e.y;
    dragStartValue = value;
    repaint();
}

void TunerComponent::ReferenceControl::mouseDrag (const juce::MouseEvent& e)
{
    // 8 pixels up raise A by 1 Hz.
    const double steps = std::round ((double) (e.y - dragStartY) * -0.125);
    // Counting from the press point rather than the last event keeps rounding from adding up. From
    // 440, moving from y 20 to y 4 gives -16 * -0.125 = 2, so 442; rounding makes the first step
    // come at 4 pixels.
    commit_ (dragStartValue + (float) steps);
}

void TunerComponent::ReferenceControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // A plain click also lands here and sends the pitch read in mouseDown back through setPitch.
    commit_ (value);
}

void TunerComponent::ReferenceControl::mouseDoubleClick (const juce::MouseEvent&)
{
    commit_ (440.0f);
}

void TunerComponent::ReferenceControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely horizontal scroll has deltaY 0 and would otherwise count as a step down.
    if (wheel.deltaY == 0.0f)
        return;
    // Only the sign matters, so a large delta still moves 1 Hz.
    commit_ (value + (wheel.deltaY > 0.0f ? 1.0f : -1.0f));
}

bool TunerComponent::ReferenceControl::hitTest (int x, int y)
{
    return x >= 0 && x < getWidth() && y >= 0 && y < getHeight();
}

void TunerComponent::ReferenceControl::paint (juce::Graphics& g)
{
    // During a drag the value belongs to the mouse; otherwise each paint picks up pitch changes
    // made elsewhere.
    if (! dragging && getPitch)
        value = clampReference (getPitch());

    const auto bounds = getLocalBounds().toFloat();
    const juce::Colour accent (0xFF669CBD);

    if (dragging)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (bounds, 12.0f);
    }

    const auto& props = getProperties();
    // The isMouseOver fallback is why mouseEnter and mouseExit repaint.
    const double mix = props.contains ("vyx_refHoverMix") ? (double) props["vyx_refHoverMix"] : (isMouseOver() ? 1.0 : 0.0);
    if (! dragging && mix > 0.0005)
    {
        g.setColour (accent.withAlpha ((float) (0.5 * juce::jlimit (0.0, 1.0, mix))));
        g.fillRoundedRectangle (bounds, 12.0f);
    }

    g.setColour (dragging ? juce::Colours::white : accent);
    g.setFont (makeMediumFont (18.0f));
    // Rounding affects the text only: 441.6 reads as 442 while value keeps its fraction.
    g.drawFittedText ("A: " + juce::String (std::lround (value)) + " Hz", getLocalBounds().reduced (10),
                      juce::Justification::centred, 1);
}
