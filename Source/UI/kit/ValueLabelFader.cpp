/*
 * Runs a label through a small state machine: caption, live value, hold, fade-out and caption
 * fade-in. Slider callbacks and showMessage() set the state and its start stamp, and tick()
 * compares that stamp with the time it is given to move on. The active flag is true while the
 * label carries a value or message, and it decides whether value changes may write to the label.
 */
#include "ValueLabelFader.h"

#include "Fonts.h"
#include "UiClock.h"

ValueLabelFader::ValueLabelFader (juce::Slider& s, juce::Label& l, std::function<juce::String()> text, juce::String captionText)
    : font (makeMediumFont (18.0f)),
      slider (&s),
      label (&l),
      valueText (std::move (text)),
      caption (std::move (captionText))
{
    l.setInterceptsMouseClicks (false, false);
    if (l.getFont() != font)
    {
        l.setFont (font);
        l.repaint();
    }
    l.setColour (juce::Label::textColourId, textColour);
    l.setVisible (true);
    l.setAlpha (1.0f);
    l.setText (caption, juce::dontSendNotification);

    // The earlier handlers are saved before being replaced. The new ones capture this, so the
    // destructor must take them off the slider.
    savedOnValueChange = std::move (s.onValueChange);
    savedOnDragStart = std::move (s.onDragStart);
    savedOnDragEnd = std::move (s.onDragEnd);
    s.onValueChange = [this] { valueChanged(); };
    s.onDragStart = [this] { dragStarted(); };
    s.onDragEnd = [this] { dragEnded(); };
}

ValueLabelFader::~ValueLabelFader()
{
    if (auto* s = slider.getComponent())
    {
        s->onValueChange = std::move (savedOnValueChange);
        s->onDragStart = std::move (savedOnDragStart);
        s->onDragEnd = std::move (savedOnDragEnd);
    }
}

void ValueLabelFader::valueChanged()
{
    // Running the earlier handler first lets valueText() see whatever that handler updated.
    if (savedOnValueChange)
        savedOnValueChange();

    // A message keeps the label until it fades; so does the caption at rest.
    if (active && messageText.isEmpty() && label != nullptr)
        label->setText (valueText ? valueText() : juce::String(), juce::dontSendNotification);
}

void ValueLabelFader::dragStarted()
{
    if (savedOnDragStart)
        savedOnDragStart();

    if (label == nullptr)
        return;

    active = true;
    // A drag takes the label over from a message that is still showing.
    messageText.clear();
    label->setVisible (true);
    label->setText (valueText ? valueText() : juce::String(), juce::dontSendNotification);
    label->setAlpha (1.0f);
    state = State::Value;
}

void ValueLabelFader::dragEnded()
{
    if (savedOnDragEnd)
        savedOnDragEnd();

    // A drag that began while the label was gone left nothing to hold.
    if (label == nullptr || ! active)
        return;

    // Since active stays true during the hold and fade-out, later value changes still update the
    // text.
    state = State::Hold;
    stateStartMs = Vyxalor::ui::uiNowMs();
}

void ValueLabelFader::showMessage (const juce::String& text)
{
    if (label == nullptr || text.isEmpty())
        return;

    active = true;
    messageText = text;
    label->setVisible (true);
    label->setText (text, juce::dontSendNotification);
    label->setAlpha (1.0f);
    state = State::Hold;
    stateStartMs = Vyxalor::ui::uiNowMs();
}

void ValueLabelFader::fadeOutNow (juce::uint32 now)
{
    if (label == nullptr || messageText.isEmpty() || state == State::FadeOut)
        return;

    // Back-date the start so the fade continues from the opacity on screen.
    const auto alpha = juce::jmin (1.0f, label->getAlpha());
    // With fadeMs 250 and an opacity of 0.6, the start is set 100 ms back, and a tick at `now`
    // gives 1 - 100/250 = 0.6 again.
    state = State::FadeOut;
    stateStartMs = now - static_cast<juce::uint32> (juce::roundToInt ((1.0f - alpha) * (float) fadeMs));
}

float ValueLabelFader::fadeProgress (juce::uint32 now) const
{
    // Avoids a division by zero and makes the fade finish on its next tick.
    if (fadeMs < 1)
        return 1.0f;

    return (float) Vyxalor::ui::elapsedMs (now, stateStartMs) / (float) fadeMs;
}

void ValueLabelFader::tick (juce::uint32 now)
{
    if (label == nullptr)
        return;

    switch (state)
    {
        case State::Caption:
        case State::Value:
            break;

        case State::Hold:
            if (Vyxalor::ui::elapsedMs (now, stateStartMs) >= holdMs)
            {
                state = State::FadeOut;
                // Counting from this tick, not from the exact end of the hold, keeps a late tick
                // from skipping part of the fade.
                stateStartMs = now;
            }
            break;

        case State::FadeOut:
        {
            const auto alpha = juce::jlimit (0.0f, 1.0f, 1.0f - fadeProgress (now));
            label->setAlpha (alpha);
            if (alpha <= 0.001f)
            {
                // The caption is swapped in at zero opacity, so the change of text is not seen.
                // Clearing active stops valueChanged() from overwriting it.
                active = false;
                messageText.clear();
                label->setVisible (true);
                label->setText (caption, juce::dontSendNotification);
                label->setAlpha (0.0f);
                state = State::CaptionFadeIn;
                stateStartMs = now;
            }
            break;
        }

        case State::CaptionFadeIn:
        {
            const auto alpha = juce::jlimit (0.0f, 1.0f, fadeProgress (now));
            if (alpha >= 0.999f)
            {
                label->setAlpha (1.0f);
                state = State::Caption;
            }
            else
            {
                label->setAlpha (alpha);
            }
            break;
        }
    }
}
