/*
 * Draws rack switches from pictures and keeps them in step with a parameter. A click on the
 * component triggers the inner button, whose attachment updates the parameter; changes from either
 * side come back through buttonStateChanged, which retargets the fade and repaints. The two
 * subclasses differ in how they paint: one draws a single lit picture at a fade level, the other
 * blends two pictures.
 */
#include "RackSwitches.h"

#include "UI/kit/ImagePanelParts.h"
#include "UI/kit/ParameterAttachments.h"

RackImageSwitch::RackImageSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::Image image)
    : onImage (std::move (image))
{
    setAutomationParameterProperty (*this, state, parameterID);
    button.setClickingTogglesState (true);
    button.addListener (this);
    attachment = makeButtonAttachment (state, parameterID, button);
    // fadeArea is still empty during construction, so this call only asks for a repaint. That
    // matters because isLit would resolve to the base version here, not to a subclass override.
    buttonStateChanged (&button);
    setInterceptsMouseClicks (true, false);
}

RackImageSwitch::~RackImageSwitch()
{
    button.removeListener (this);
}

void RackImageSwitch::syncFade()
{
    fade.setTarget (isLit());
}

// The repaint is unconditional because everything outside fadeArea changes at once, without
// waiting for the fade.
void RackImageSwitch::buttonStateChanged (juce::Button*)
{
    if (fadeArea.getWidth() > 0.0f && fadeArea.getHeight() > 0.0f)
        fade.setTarget (isLit());
    repaint();
}

//==================================================================================================
void RackImageToggleButton::mouseDown (const juce::MouseEvent&)
{
    // isEnabled() also answers for the parents.
    if (isEnabled() && button.isEnabled())
        button.triggerClick();
}

void RackImageToggleButton::paint (juce::Graphics& g)
{
    const bool lit = isLit();
    const bool fades = fadeArea.getWidth() > 0.0f && fadeArea.getHeight() > 0.0f;
    // Without a fade area the level jumps straight between 0 and 1.
    drawFadeAreaPicture (g, onImage, { getWidth(), getHeight() }, fadeArea, lit, fades ? fade.getLevel() : (lit ? 1.0f : 0.0f));
}

//==================================================================================================
RackImageStateButton::RackImageStateButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                            juce::Image off, juce::Image on)
    : RackImageSwitch (state, parameterID, std::move (on)), offImage (std::move (off))
{
}

void RackImageStateButton::mouseDown (const juce::MouseEvent&)
{
    // triggerClick posts the click as a message, so the toggle state changes after this method has
    // returned.
    button.triggerClick();
}

void RackImageStateButton::paint (juce::Graphics& g)
{
    const auto& chosen = button.getToggleState() ? onImage : offImage;
    const juce::Point<int> size (getWidth(), getHeight());

    if (fadeArea.getWidth() <= 0.0f || fadeArea.getHeight() <= 0.0f)
    {
        PowerIndicatorFade::drawStretched (g, chosen, size.x, size.y, 1.0f);
        return;
    }

    const auto area = fadeAreaPixels (fadeArea, size);
    {
        // The scope restores the clip region before the inside is drawn. If the exclusion stayed
        // in force, reducing the clip to the same area would leave nothing to paint.
        juce::Graphics::ScopedSaveState outside (g);
        g.excludeClipRegion (area);
        PowerIndicatorFade::drawStretched (g, chosen, size.x, size.y, 1.0f);
    }

    juce::Graphics::ScopedSaveState inside (g);
    g.reduceClipRegion (area);
    fade.drawBlendedImage (g, size, offImage, onImage);
}
