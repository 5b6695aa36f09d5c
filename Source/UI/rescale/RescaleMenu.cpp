/*
 * Draws and animates the parts of the scale menu: its button, the percentage rows, the panel
 * behind them and the box that holds it. Button and rows fade alike: they store a start level, a
 * target and a start time, and derive the level from the clock, while the timer only repaints and
 * stops once fadeMs has passed. The box hands Escape and outside presses to the surface's
 * closeMenu.
 */
#include "RescaleMenu.h"

#include "UI/kit/UiClock.h"

namespace vyxRescale
{
namespace
{
    constexpr float strokeWidth = 1.75f;

    float faded (float from, float to, int elapsed) noexcept
    {
        // Halfway through fadeMs a fade from 0 to 1 stands at 0.5. The clamp makes a late tick
        // land on the target instead of passing it.
        return from + (to - from) * juce::jlimit (0.0f, 1.0f, (float) elapsed / (float) fadeMs);
    }
}

//==================================================================================================
Surface::ResizeButton::ResizeButton()
    : juce::Button ("Interface size")
{
    // Two opposed corner arrows drawn on a grid from 4 to 20; paintButton scales them to the
    // button.
    icon.startNewSubPath (4, 10);  icon.lineTo (4, 4);   icon.lineTo (10, 4);
    icon.startNewSubPath (4, 4);   icon.lineTo (10, 10);
    icon.startNewSubPath (20, 14); icon.lineTo (20, 20); icon.lineTo (14, 20);
    icon.startNewSubPath (20, 20); icon.lineTo (14, 14);

    setTooltip ("Interface size");
    // Using the button leaves the keyboard focus where it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

Surface::ResizeButton::~ResizeButton()
{
    stopTimer();
}

float Surface::ResizeButton::levelNow() const
{
    return faded (fadeFrom, fadeTo, Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), (juce::uint32) fadeStartMs));
}

void Surface::ResizeButton::updateFade()
{
    // Taken before the target changes, so a reversed fade starts from the visible level: leaving
    // at 0.6 fades from 0.6 down to 0 without a jump.
    hoverLevel = levelNow();

    const bool lit = menuOpen || isMouseOver (true) || getState() == juce::Button::buttonDown;
    const float target = lit ? 1.0f : 0.0f;

    // paintButton calls this on each repaint. Restarting only for a new target is what lets a
    // running fade finish.
    if (target != fadeTo)
    {
        fadeFrom = hoverLevel;
        fadeTo = target;
        fadeStartMs = Vyxalor::ui::uiNowMs();
        startTimer (fadePeriodMs);
    }
}

void Surface::ResizeButton::timerCallback()
{
    // The level is refreshed before the stop check, so the last tick still paints the final state.
    hoverLevel = levelNow();
    repaint();

    if (Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), (juce::uint32) fadeStartMs) >= fadeMs)
        stopTimer();
}

void Surface::ResizeButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    updateFade();
}

void Surface::ResizeButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    updateFade();
}

void Surface::ResizeButton::mouseDown (const juce::MouseEvent& e)
{
    // Marks that the press arrived here, so that mouseDrag and mouseUp can ignore a gesture that
    // began elsewhere.
    pressedHere = true;
    juce::Button::mouseDown (e);
}

void Surface::ResizeButton::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedHere)
        juce::Button::mouseDrag (e);
}

void Surface::ResizeButton::mouseUp (const juce::MouseEvent& e)
{
    if (pressedHere)
    {
        // Cleared before the base class handles the release, since that can run the click handler.
        pressedHere = false;
        juce::Button::mouseUp (e);
    }
    else
    {
        // The press went elsewhere (to the modal menu, which closed itself): no click.
        const auto state = isMouseOver (true) ? juce::Button::buttonOver : juce::Button::buttonNormal;

        if (getState() != state)
            setState (state);
    }

    updateFade();
}

void Surface::ResizeButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Catches changes that come without a mouse event, such as menuOpen being switched.
    updateFade();

    const auto halfStroke = strokeWidth * 0.5f;
    // A path's bounds leave out the stroke's width, so half of it is added on each side to keep
    // the outer edges from being cut off.
    const auto source = icon.getBounds().expanded (halfStroke);
    const auto target = getLocalBounds().toFloat().reduced (6.0f);

    if (source.isEmpty() || target.isEmpty())
        return;

    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit (source, target);

    // At rest the icon has alpha 184 (0.72 of 255), and fully lit 255.
    const auto alpha = (juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, 0.72f + 0.28f * hoverLevel));
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.strokePath (icon, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), fit);
}

//==================================================================================================
Surface::Row::Row (int p, const juce::Font& f)
    : juce::Button (juce::String (p) + "%"), percent (p), font (f)
{
    setButtonText (getName());
    setWantsKeyboardFocus (false);
}

Surface::Row::~Row()
{
    stopTimer();
}

void Surface::Row::fadeTowards (float target)
{
    // Starts from the level last shown, so a quick enter and exit does not flicker.
    fadeFrom = hoverLevel;
    fadeTo = target;
    fadeStartMs = Vyxalor::ui::uiNowMs();
    startTimer (fadePeriodMs);
}

void Surface::Row::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    fadeTowards (1.0f);
}

void Surface::Row::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    fadeTowards (0.0f);
}

void Surface::Row::timerCallback()
{
    const auto elapsed = Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), fadeStartMs);
    hoverLevel = faded (fadeFrom, fadeTo, elapsed);
    repaint();

    if (elapsed >= fadeMs)
        stopTimer();
}

void Surface::Row::paintButton (juce::Graphics& g, bool, bool)
{
    const auto bounds = getLocalBounds().toFloat();

    if (hoverLevel > 0.0f)
    {
        juce::Path shape;
        // Only the first row's top corners and the last row's bottom corners are rounded, with the
        // panel's radius of 12, so the highlight stays within the panel's outline.
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 12.0f, 12.0f,
                                   isFirst, isFirst, isLast, isLast);
        g.setColour (juce::Colour (0xff4c4c4cu).withAlpha ((juce::uint8) juce::roundToInt (juce::jmin (1.0f, hoverLevel) * 255.0f)));
        g.fillPath (shape);
    }

    if (isCurrent)
    {
        g.setColour (juce::Colour (0xffd366acu));
        // The marker is centred vertically: in a row 32 high it starts at 8 and ends at 24.
        g.fillRoundedRectangle (10.0f, (bounds.getHeight() - 16.0f) * 0.5f, 2.0f, 16.0f, 1.0f);
    }

    g.setFont (font);
    g.setColour (juce::Colour (isCurrent ? 0xfff2f0e9u : 0xffa0a0a0u));
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, false);
}

//==================================================================================================
Surface::Menu::~Menu()
{
    // The menu owns its rows through raw pointers. Each deleted row removes itself from its parent
    // component, and the list is then emptied so that no stale pointer remains.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        delete *it;

    rows.clear();
}

void Surface::Menu::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff383838u));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

//==================================================================================================
Surface::MenuBox::MenuBox (Surface& surface, Menu& menuComponent, juce::Rectangle<int> pointAt, juce::Component* parent)
    : juce::CallOutBox (menuComponent, pointAt, parent), owner (surface)
{
}

bool Surface::MenuBox::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Escape takes the same way out as an outside press and counts as handled; other keys are
        // reported as unused.
        owner.closeMenu();
        return true;
    }

    return false;
}

void Surface::MenuBox::inputAttemptWhenModal()
{
    // Called when a press lands outside the box while it is modal; this override replaces the
    // call-out box's own dismissal.
    owner.closeMenu();
}
}
