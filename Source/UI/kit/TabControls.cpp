/*
 * Draws the tab strip's picture buttons and the backgrounds of the tab panels, and turns presses
 * into the owner's callbacks. A button's hover strength is looked up while painting, so the enter
 * and exit handlers just ask for a repaint. Power is drawn first and the hover light goes over it.
 */
#include "TabControls.h"

#include "AnimationRegistries.h"
#include "UiResources.h"

TabButton::TabButton (const juce::String& tabName) : name (tabName)
{
    registerHoverTarget (*this, false);
}

TabButton::~TabButton() = default;

void TabButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TabButton::mouseExit (const juce::MouseEvent&)  { repaint(); }

void TabButton::mouseDown (const juce::MouseEvent& e)
{
    // The secondary test comes first. Without an onSecondaryClick handler, a right or Ctrl press
    // falls through to onClick.
    const auto& mods = e.mods;
    if (onSecondaryClick && (mods.isCtrlDown() || mods.isCommandDown() || mods.isRightButtonDown()))
        onSecondaryClick();
    else if (onClick)
        onClick();
}

void TabButton::mouseUp (const juce::MouseEvent&) {}

void TabButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void TabButton::paint (juce::Graphics& g)
{
    powerFade.drawBlendedImage (g, { getWidth(), getHeight() }, offImage, onImage);

    if (! isEnabledInTree (*this))
        return;

    float mix = 0.0f;
    // Without a registered mix the highlight jumps between 0 and 1 instead of fading.
    if (! getHoverMix (*this, mix))
        mix = isMouseOver (true) ? 1.0f : 0.0f;

    if (mix < 0.0f)
        return;

    mix = juce::jmin (mix, 1.0f);
    if (mix <= 0.0f)
        return;

    // A mix of 0.5 gives the white overlay an alpha of 0.075.
    g.setColour (juce::Colours::white.withAlpha (0.15f * mix));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}

//==================================================================================================
TabView::TabView (const void* imageData, int imageSize)
{
    if (imageData != nullptr && imageSize > 0)
        background = juce::ImageCache::getFromMemory (imageData, imageSize);
}

TabView::TabView (const char* backgroundResourceName)
    : background (Vyxalor::ui::loadUiImage (backgroundResourceName))
{
}

TabView::~TabView() = default;

void TabView::paint (juce::Graphics& g)
{
    // An invalid image has zero width and height, which the scale below would divide by.
    if (! background.isValid())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (background, juce::AffineTransform::scale ((float) getWidth() / (float) background.getWidth(),
                                                                      (float) getHeight() / (float) background.getHeight()));
}
