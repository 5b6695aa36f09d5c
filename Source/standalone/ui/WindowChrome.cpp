/*
 * Stands in for a native title bar: two round buttons, plus window dragging by listening to the
 * banner's mouse events. A drag needs two steps in order, beginWindowDrag() to arm it and then the
 * press seen by mouseDown. Fading and blocking are separate states, and both can stop the buttons
 * from responding.
 */
#include "WindowChrome.h"

#include "HoverAnimator.h"
#include "StandaloneLooks.h"

namespace juce::vyxqor_standalone
{

WindowChrome::ControlButton::ControlButton (Kind k)
    : Button (k == Kind::close ? "Close" : "Minimise"), kind (k)
{
    setTriggeredOnMouseDown (false);
    setWantsKeyboardFocus (false);
    attachHoverAnimator (*this);
}

void WindowChrome::ControlButton::paintButton (Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    const auto hover = getHoverAlpha (*this, highlighted || down);
    // The hover value blends between the idle and hover colours, so the close button fades towards
    // the danger colour.
    auto body = paletteButton.interpolatedWith (kind == Kind::close ? paletteDanger : paletteButtonHover, hover);

    if (down)
        body = body.brighter (0.04f);

    g.setColour (body.withAlpha (standaloneBodyAlpha (*this)));
    g.fillEllipse (area);

    const auto c = area.getCentre();
    // Half the glyph's extent: a button 16 wide gives 3.36 on either side of the centre.
    const auto r = area.getWidth() * 0.21f;
    g.setColour (paletteText.withAlpha (standaloneTextAlpha (*this)));

    if (kind == Kind::close)
    {
        g.drawLine (c.x - r, c.y - r, c.x + r, c.y + r, 1.5f);
        g.drawLine (c.x - r, c.y + r, c.x + r, c.y - r, 1.5f);
    }
    else
    {
        g.drawLine (c.x - r, c.y, c.x + r, c.y, 1.5f);
    }
}

//==================================================================================================
WindowChrome::WindowChrome (DocumentWindow& w) : window (w)
{
    closeButton.onClick = [this]
    {
        if (! blocked)
            window.closeButtonPressed();
    };

    minimiseButton.onClick = [this]
    {
        if (! blocked)
            window.minimiseButtonPressed();
    };
}

WindowChrome::~WindowChrome()
{
    detach();
}

void WindowChrome::attach (Component& layer, Component& banner)
{
    // Makes a second attach harmless: the old banner loses its listener before the new one gets
    // it.
    detach();
    layer.addAndMakeVisible (closeButton);
    layer.addAndMakeVisible (minimiseButton);
    banner.addMouseListener (this, false);
    dragSource = &banner;
    // addAndMakeVisible has just shown the buttons, so the stored fade is applied again in case
    // they should be hidden.
    setControlsAlpha (controlsAlpha);
}

void WindowChrome::detach()
{
    // The safe pointer is null if the banner has already been deleted.
    if (auto* source = dragSource.getComponent())
        source->removeMouseListener (this);

    dragSource = nullptr;

    for (auto* b : { &closeButton, &minimiseButton })
        if (auto* parent = b->getParentComponent())
            parent->removeChildComponent (b);
}

// For a banner 48 high the buttons sit at y 16, close at x 16 and minimise at x 40, and the result
// is 56, without the trailing gap.
float WindowChrome::layout (int bannerHeight)
{
    const auto size = roundToInt (buttonSize);
    const auto y = roundToInt ((float) bannerHeight * 0.5f - buttonSize * 0.5f);
    auto x = leftMargin;

    for (auto* b : { &closeButton, &minimiseButton })
    {
        b->setBounds (roundToInt (x), y, size, size);
        x += buttonSize + buttonGap;
    }

    return x - buttonGap;
}

void WindowChrome::setControlsAlpha (float alpha)
{
    controlsAlpha = jlimit (0.0f, 1.0f, alpha);

    for (auto* b : { &closeButton, &minimiseButton })
    {
        if (std::abs (b->getAlpha() - controlsAlpha) > 0.0005f)
            b->setAlpha (controlsAlpha);

        b->setVisible (controlsAlpha >= 0.01f);
        b->setInterceptsMouseClicks (controlsAlpha >= 0.999f, false);
    }
}

void WindowChrome::setBlocked (bool shouldBeBlocked)
{
    blocked = shouldBeBlocked;

    for (auto* b : { &closeButton, &minimiseButton })
        b->setEnabled (! blocked);
}

void WindowChrome::beginWindowDrag()
{
    dragArmed = true;
}

void WindowChrome::mouseDown (const MouseEvent& e)
{
    // The banner's own press handler runs first and arms the drag.
    dragging = dragArmed && e.mods.isLeftButtonDown();
    // Used up by every press, so an armed drag cannot carry over to a later one.
    dragArmed = false;

    if (dragging)
        dragger.startDraggingComponent (&window, e);
}

void WindowChrome::mouseDrag (const MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent (&window, e, nullptr);
}

void WindowChrome::mouseUp (const MouseEvent&)
{
    dragging = false;
}

} // namespace juce::vyxqor_standalone
