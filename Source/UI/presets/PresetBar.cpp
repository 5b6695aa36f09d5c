/*
 * Draws the preset bar and turns its clicks into calls on the controller, which reports back
 * through two callbacks: one refreshes the shown name, the other starts a white flash over it. The
 * four buttons share the bar's style and blend their colour by a hover level that a timer object,
 * kept in each button's properties, writes and paintButton reads. The display button toggles the
 * preset list; while the list is open the bar polls its safe pointer, so a close from elsewhere is
 * noticed too. Everything but the atomic open flag belongs to the message thread.
 */
#include "PresetBar.h"

#include "PresetController.h"
#include "PresetPopup.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"
#include "UI/kit/VyxGlobalLNF.h"
#include "UI/menu/SharedMenu.h"

namespace Vyxalor::presets
{
// One flag for the whole process, read in paintButton. Setting it does not repaint anything, so a
// button takes up the change at its next paint.
std::atomic<bool> presetPopupOpen { false };

namespace
{
    // Keys into a button's property set: the first holds the owner of the fader, the second the
    // level that paintButton reads.
    const juce::Identifier hoverFaderId ("hoverFader"), hoverAlphaId ("hoverAlpha");

    /** Ramps a button's "hoverAlpha" towards 1 while the mouse is over it (or the list is open)
        and back to 0 otherwise, one fifteenth per 16 ms tick. Lives in the button's properties. */
    class HoverFader : public juce::ReferenceCountedObject,
                       public juce::MouseListener,
                       public juce::Timer
    {
    public:
        explicit HoverFader (juce::Component& c) : target (&c) {}

        // During ~PresetButton the target is still valid, so the registration is removed. If the
        // component is already gone there is nothing to remove.
        ~HoverFader() override
        {
            if (auto* c = target.getComponent())
                c->removeMouseListener (this);
            stopTimer();
        }

        // Enter and exit both just wake the timer; the direction is worked out on each tick from
        // the actual mouse state.
        void mouseEnter (const juce::MouseEvent&) override { kick(); }
        void mouseExit (const juce::MouseEvent&) override  { kick(); }

        void kick()
        {
            if (! isTimerRunning())
                startTimer (16);
        }

        void timerCallback() override
        {
            auto* c = target.getComponent();

            if (c == nullptr)
            {
                stopTimer();
                return;
            }

            // b is the goal. A latched button keeps 1 even after the mouse has left.
            const float b = latched || c->isMouseOverOrDragging (true) ? 1.0f : 0.0f;
            // One step towards the goal, clamped so it cannot overshoot: from 0.95 towards 1 the
            // sum 1.017 becomes 1. A full ramp takes about 15 ticks, or 240 ms.
            const float d = b > level ? std::min (level + 1.0f / 15.0f, b) : std::max (level - 1.0f / 15.0f, b);

            // True once the level has practically arrived and the next step would not move it.
            // Rounding left over from adding fifteenths is snapped away here, and the timer rests
            // until the next kick().
            if (std::abs (d - level) < 0.001f && std::abs (b - level) < 0.001f)
            {
                level = b;
                c->getProperties().set (hoverAlphaId, (double) level);
                stopTimer();
                return;
            }

            level = d;
            c->getProperties().set (hoverAlphaId, (double) level);
            c->repaint();
        }

        juce::Component::SafePointer<juce::Component> target;
        // Set from paintButton while the preset list is open.
        bool latched = false;
        float level = 0.0f;
    };

    /** Keeps the fader alive exactly as long as the button's property set. */
    class HoverFaderHolder : public juce::DynamicObject
    {
    public:
        // Takes the first counted reference to the fader, so the holder owns it from here on.
        explicit HoverFaderHolder (HoverFader* f) : fader (f) {}
        juce::ReferenceCountedObjectPtr<HoverFader> fader;
    };

    // Null when the property is missing or holds something else: a void var yields no dynamic
    // object, and the cast passes null through.
    HoverFader* faderOf (juce::Component& c)
    {
        if (auto* holder = dynamic_cast<HoverFaderHolder*> (c.getProperties()[hoverFaderId].getDynamicObject()))
            return holder->fader.get();
        return nullptr;
    }

    // Measures the bounding box of the laid-out glyphs, leaving whitespace out, so a trailing
    // space adds no width.
    float glyphWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, false).getWidth();
    }
}

//==================================================================================================
PresetButton::PresetButton (const juce::String& label, float topLeft, float topRight, float bottomLeft, float bottomRight)
    : juce::Button (label), corners { topLeft, topRight, bottomLeft, bottomRight }
{
    setButtonText (label);
    // Clicks fire on the press, not on the release.
    setTriggeredOnMouseDown (true);
    setWantsKeyboardFocus (false);

    if (! getProperties().contains (hoverFaderId))
    {
        auto* fader = new HoverFader (*this);
        getProperties().set (hoverAlphaId, 0.0);
        // The button stores a plain pointer to the listener; the holder set in the next step is
        // what keeps the fader alive.
        addMouseListener (fader, false);
        getProperties().set (hoverFaderId, juce::var (new HoverFaderHolder (fader)));
    }
}

PresetButton::~PresetButton()
{
    // The fader goes with the properties; it must not outlive its listener registration.
    getProperties().remove (hoverFaderId);
}

// Returns the text unchanged if it fits, else the longest prefix that fits together with "...".
// With a width of 100 and dots 12 wide, the first prefix of at most 88 wins. The bare dots come
// back even when they are too wide themselves.
juce::String PresetButton::fitText (const juce::Font& font, const juce::String& text, float width)
{
    if (glyphWidth (font, text) <= width)
        return text;

    const float ellipsis = glyphWidth (font, "...");

    for (int n = text.length(); n >= 1; --n)
        if (glyphWidth (font, text.substring (0, n)) + ellipsis <= width)
            return text.substring (0, n) + "...";

    return "...";
}

void PresetButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();

    // Nothing is drawn until the owner has assigned a style, as PresetBar does in its constructor.
    if (style == nullptr)
        return;

    const bool latch = enabled && presetPopupOpen.load();

    // Acts on changes alone. The fader repaints the button on its ticks, so an unconditional kick
    // here would keep the timer running without end.
    if (latch != latched)
    {
        if (auto* fader = faderOf (*this))
        {
            fader->latched = latch;
            fader->kick();
        }
        else
        {
            getProperties().set (hoverAlphaId, latch ? 1.0 : 0.0);
        }

        latched = latch;
    }

    const float w = (float) getWidth(), h = (float) getHeight(), r = style->cornerRadius;
    juce::Path shape;
    // The stored corner values serve as on/off flags; the radius itself comes from the style.
    shape.addRoundedRectangle (0.0f, 0.0f, w, h, r, r, corners[0] > 0.0f, corners[1] > 0.0f, corners[2] > 0.0f, corners[3] > 0.0f);

    const auto& alphaVar = getProperties()[hoverAlphaId];
    // The property normally exists from the constructor on. Without it the level falls back to
    // fully on or off.
    float a = alphaVar.isVoid() ? (enabled && (highlighted || down || latch) ? 1.0f : 0.0f) : (float) (double) alphaVar;
    a = juce::jlimit (0.0f, 1.0f, a);

    // A press shows at once in a flat colour, bypassing the fade; a disabled button keeps the
    // blended one.
    g.setColour (down && enabled ? juce::Colour (0xFF545454)   // the hover colour brightened by 0.05
                                 : presetButtonBaseColour.interpolatedWith (presetButtonHoverColour, a));
    g.fillPath (shape);

    const auto label = getButtonText();
    g.setFont (makeMediumFont (21.0f));

    if (label == "<" || label == ">")
    {
        g.setColour (juce::Colours::white);
        g.drawText (label, getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    g.setColour (label == "+" ? juce::Colours::white : style->textColour);

    // Centred on the ink rather than on the font's line metrics.
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (g.getCurrentFont(), fitText (g.getCurrentFont(), label, w), 0.0f, 0.0f, w, juce::Justification::horizontallyCentred);
    juce::Path ink;
    glyphs.createPath (ink);
    const auto box = ink.getBounds();
    // Moves the ink's middle to h / 2. With h = 40 and ink 16 high starting at y = -15, the shift
    // is 20 - 8 + 15 = 27, so the ink spans 12 to 28.
    ink.applyTransform (juce::AffineTransform::translation (0.0f, h / 2.0f - box.getHeight() / 2.0f - box.getY()));
    g.fillPath (ink);
}

//==================================================================================================
FlashOverlay::FlashOverlay()
{
    // Lets clicks through to the display button underneath.
    setInterceptsMouseClicks (false, false);
    setAlpha (0.0f);
    setVisible (false);
}

FlashOverlay::~FlashOverlay() = default;

// Starts the flash from zero, also when one is already running. Times are held to at least 1 ms
// because timerCallback divides by them.
void FlashOverlay::start (int rise, int fall, float peakAlpha)
{
    riseMs = std::max (1, rise);
    fallMs = std::max (1, fall);
    peak = juce::jlimit (0.0f, 1.0f, peakAlpha);
    phase = 0;
    elapsedSeconds = 0.0f;
    setAlpha (0.0f);
    setVisible (true);
    toFront (false);
    startTimer (16);
}

void FlashOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

// Hiding the overlay by whatever route ends the flash, so no timer runs for an invisible
// component.
void FlashOverlay::visibilityChanged()
{
    if (! isVisible())
        stopTimer();
}

// Phase 0 raises the alpha to the peak, phase 1 lowers it to 0. Time is counted as 1/60 s per
// tick, not measured, so late ticks stretch the flash. A rise of 100 ms takes 6 ticks.
void FlashOverlay::timerCallback()
{
    // Ticks of 1/60 s summed in floats fall a hair short of whole phases.
    constexpr float reached = 1.0f - 1.0e-5f;
    elapsedSeconds += 1.0f / 60.0f;

    if (phase == 0)
    {
        const float p = juce::jlimit (0.0f, 1.0f, elapsedSeconds / ((float) riseMs / 1000.0f));
        setAlpha (peak * p);

        if (p >= reached)
        {
            phase = 1;
            // The fall counts its own time from 0, so it begins at the full peak.
            elapsedSeconds = 0.0f;
        }
    }
    else
    {
        const float p = juce::jlimit (0.0f, 1.0f, elapsedSeconds / ((float) fallMs / 1000.0f));
        setAlpha (peak * (1.0f - p));

        if (p >= reached)
        {
            stopTimer();
            setVisible (false);
        }
    }

    repaint();
}
}

//==================================================================================================
using Vyxalor::presets::Controller;
using Vyxalor::presets::PresetPopup;
using Vyxalor::presets::dismissCalloutSafely;

PresetBar::PresetBar (Controller& c)
    : controller (c),
      addButton ("+", 12.0f, 0.0f, 12.0f, 0.0f),
      displayButton ({}, 0.0f, 0.0f, 0.0f, 0.0f),
      previousButton ("<", 0.0f, 0.0f, 0.0f, 0.0f),
      nextButton (">", 0.0f, 12.0f, 0.0f, 12.0f),
      controllerRef (&c)
{
    for (auto* b : { &addButton, &displayButton, &previousButton, &nextButton })
    {
        // The buttons point at the bar's own style, so they see later changes to it at their next
        // paint.
        b->style = &style;
        addAndMakeVisible (*b);
    }

    addChildComponent (flashOverlay);

    // The callbacks hold a safe pointer because the controller may keep its copies beyond the
    // bar's life; they then do nothing.
    juce::Component::SafePointer<PresetBar> self (this);
    addButton.onClick = [self] { if (self != nullptr) self->controller.addNew(); };
    displayButton.onClick = [self] { if (self != nullptr) self->showPopup(); };
    previousButton.onClick = [self] { if (self != nullptr) self->controller.step (-1); };
    nextButton.onClick = [self] { if (self != nullptr) self->controller.step (1); };

    // Assignment replaces earlier callbacks, so a controller reports to one bar at a time.
    controller.onDisplayChanged = [self] { if (self != nullptr) self->updateDisplay(); };
    controller.onLoadFlash = [self] { if (self != nullptr) self->startFlash(); };

    updateDisplay();
}

// The timer stops before the list is dismissed, so popupClosedHook is not run from here. The
// callbacks are cleared if the controller still exists.
PresetBar::~PresetBar()
{
    stopTimer();
    dismissCalloutSafely (popupCallout);

    if (auto* c = controllerRef.get())
    {
        c->onDisplayChanged = nullptr;
        c->onLoadFlash = nullptr;
    }
}

void PresetBar::updateDisplay()
{
    displayButton.setButtonText (controller.displayText);
    displayButton.setTooltip (controller.displayTooltip);
    displayButton.repaint();
}

void PresetBar::paint (juce::Graphics& g)
{
    g.setColour (style.barColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), style.cornerRadius);

    if (style.outlineWidth > 0.0f)
    {
        // A stroke is centred on its path, so half the width is taken off each side to keep it
        // within the bar. A 2 pixel outline is inset by 1.
        const float inset = style.outlineWidth / 2.0f;
        g.setColour (style.outlineColour);
        g.drawRoundedRectangle (inset, inset, std::max (0.0f, (float) getWidth() - style.outlineWidth),
                                std::max (0.0f, (float) getHeight() - style.outlineWidth), style.cornerRadius, style.outlineWidth);
    }
}

void PresetBar::resized()
{
    // The bar is split into 28 units: 2 + 22 + 2 + 2. Integer division leaves the remainder bare
    // on the right: a width of 290 gives units of 10 and 10 unused pixels.
    const int u = getWidth() / 28, h = getHeight();
    addButton.setBounds (0, 0, 2 * u, h);
    displayButton.setBounds (2 * u, 0, 22 * u, h);
    previousButton.setBounds (24 * u, 0, 2 * u, h);
    nextButton.setBounds (26 * u, 0, 2 * u, h);
    flashOverlay.setBounds (displayButton.getBounds());
}

void PresetBar::startFlash()
{
    flashOverlay.setBounds (displayButton.getBounds());
    flashOverlay.toFront (false);
    flashOverlay.start (style.flashRiseMs, style.flashFallMs, style.flashAlpha);
}

//==================================================================================================
void PresetBar::showPopup()
{
    // The display button works as a toggle. After it has closed the list, further clicks are
    // ignored for style.reopenDelayMs; with 200, a click 150 ms later does nothing. A zero or
    // negative delay blocks nothing.
    const auto now = Vyxalor::ui::uiNowMs();

    // Measured from the close, so the guard holds across the counter's wrap and its upper half.
    if (reopenGuarded && Vyxalor::ui::elapsedMs (now, closedByToggleAtMs) < std::max (0, style.reopenDelayMs))
        return;

    reopenGuarded = false;

    if (popupCallout != nullptr)
    {
        // Stopped first, since timerCallback would otherwise find the cleared pointer and run the
        // closed hook a second time.
        stopTimer();
        dismissCalloutSafely (popupCallout);
        closedByToggleAtMs = now;
        reopenGuarded = true;

        if (controller.popupClosedHook)
            controller.popupClosedHook();

        return;
    }

    // A hidden editor shows no list (a modal box there could not take the focus).
    auto* host = getParentComponent();

    if (host == nullptr || ! host->isShowing())
        return;

    // getBounds() is relative to the parent, which is the host passed here, so both use the same
    // coordinates.
    auto* box = PresetPopup::open (controller, *host, getBounds(), style);

    if (box == nullptr)
        return;

    popupCallout = box;

    if (controller.popupOpenedHook)
        controller.popupOpenedHook();

    // Polls for a close that did not come through the display button.
    startTimer (33);
}

// Runs while the list is open and waits for the box to vanish. The timer stops before the hook, so
// the hook runs once per close. The reopen guard is not set on this route.
void PresetBar::timerCallback()
{
    if (popupCallout != nullptr)
        return;

    stopTimer();

    if (controller.popupClosedHook)
        controller.popupClosedHook();
}
