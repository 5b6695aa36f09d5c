/*
 * Shows a knob's value in a bubble that fades in on press, stays while the knob is held, lingers
 * after release and fades out. The mouse listener starts the phases and tick moves them on, from
 * Hidden through FadingIn, Shown, Holding and FadingOut back to Hidden. They share phase and
 * phaseStartMs, so each timed phase must reset the start time when it begins. The bubble also
 * wraps the knob's value handler to keep its text current.
 */
#include "RackValueOverlay.h"

#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"

rackKnobValueOverlay::rackKnobValueOverlay (juce::Slider& k, std::function<juce::String()> f, int hold, int fadeIn, int fadeOut)
    : knob (&k), textFunction (std::move (f)), font (makeMediumFont (15.0f)), holdMs (hold), fadeInMs (fadeIn), fadeOutMs (fadeOut)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlpha (0.0f);

    k.addMouseListener (&listener, false);

    previousOnValueChange = std::move (k.onValueChange);
    // The destructor hands the knob its old handler back, so this handler never outlives the bubble.
    k.onValueChange = [this]
    {
        // The earlier handler runs first, so the text read below includes anything it changes.
        if (previousOnValueChange)
            previousOnValueChange();

        if (isVisible())
        {
            text = currentText();
            repaint();
        }
    };

    repaint();
}

rackKnobValueOverlay::~rackKnobValueOverlay()
{
    // The knob may have been destroyed before the bubble; then there is nothing to undo.
    if (auto* k = knob.getComponent())
    {
        k->removeMouseListener (&listener);
        k->onValueChange = std::move (previousOnValueChange);
    }
}

void rackKnobValueOverlay::KnobListener::mouseDown (const juce::MouseEvent& e)
{
    if (auto* b = bubble.getComponent(); b != nullptr && e.eventComponent == b->knob.getComponent())
        b->pressed();
}

void rackKnobValueOverlay::KnobListener::mouseUp (const juce::MouseEvent& e)
{
    if (auto* b = bubble.getComponent(); b != nullptr && e.eventComponent == b->knob.getComponent())
        b->released();
}

void rackKnobValueOverlay::pressed()
{
    text = currentText();
    const auto previous = phase;
    setVisible (true);
    // A press on a bubble that is already showing, even one fading out, brings it to full opacity
    // at once instead of restarting the fade from zero.
    setAlpha (previous == Hidden ? 0.0f : 1.0f);
    phase = previous == Hidden ? FadingIn : Shown;
    phaseStartMs = Vyxalor::ui::uiNowMs();
    repaint();
}

void rackKnobValueOverlay::released()
{
    if (! isVisible())
        return;

    phase = Holding;
    phaseStartMs = Vyxalor::ui::uiNowMs();
}

void rackKnobValueOverlay::tick (juce::uint32 nowMs)
{
    const auto elapsed = (float) Vyxalor::ui::elapsedMs (nowMs, phaseStartMs);

    switch (phase)
    {
        case FadingIn:
        {
            // A duration below 1 ms counts as finished, which also avoids a division by zero. With
            // 100 ms and 50 ms elapsed, alpha is 0.5.
            const float t = fadeInMs < 1 ? 1.0f : elapsed / (float) fadeInMs;
            float alpha = juce::jlimit (0.0f, 1.0f, t);
            if (alpha >= 0.999f)
            {
                alpha = 1.0f;
                phase = Shown;
            }
            setAlpha (alpha);
            break;
        }

        case Holding:
            if (elapsed >= (float) holdMs)
            {
                phase = FadingOut;
                // The fade-out is timed from this tick; keeping the old start would count the hold
                // time as fade time.
                phaseStartMs = nowMs;
            }
            break;

        case FadingOut:
        {
            const float t = fadeOutMs < 1 ? 1.0f : elapsed / (float) fadeOutMs;
            // Runs from 1 down to 0: with 200 ms and 50 ms elapsed, alpha is 0.75.
            float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - t);
            if (alpha <= 0.001f)
            {
                alpha = 0.0f;
                setVisible (false);
                phase = Hidden;
            }
            setAlpha (alpha);
            break;
        }

        // Neither phase depends on time: Hidden waits for a press and Shown for the release.
        case Hidden:
        case Shown:
            break;
    }
}

void rackKnobValueOverlay::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xA6000000));
    // The 4 pixel margin on each side takes 8 from the size, so a component narrower than 8 pixels
    // is held at zero width.
    g.fillEllipse (4.0f, 4.0f, juce::jmax (0.0f, w - 8.0f), juce::jmax (0.0f, h - 8.0f));

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (4, 4, getWidth() - 8, getHeight() - 8), juce::Justification::centred, true);
}
