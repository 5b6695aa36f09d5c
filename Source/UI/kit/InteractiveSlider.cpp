/*
 * Adds gestures to a slider: a shift-dependent drag distance, and a reset on alt-click or
 * double-click that notifies listeners even when the value ends up unchanged. The second slider
 * bends its travel so that 500 sits at the middle. The last function chains onto a slider's drag
 * callbacks to hold its hover state during a drag.
 */
#include "InteractiveSlider.h"

#include "AnimationRegistries.h"

InteractiveSlider::InteractiveSlider() = default;
InteractiveSlider::~InteractiveSlider() = default;

void InteractiveSlider::applyDragExtent (const juce::ModifierKeys& mods)
{
    // The extent is the pixel distance for the full range, so a larger one drags finer; it must
    // stay above 0.
    setMouseDragSensitivity (juce::jmax (1, mods.isShiftDown() ? shiftDragExtent : dragExtent));
}

void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    altAtPress = e.mods.isAltDown();
    applyDragExtent (e.mods);
    juce::Slider::mouseDown (e);
}

void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Set again on every move, so pressing or releasing shift takes effect in mid-drag.
    applyDragExtent (e.mods);
    if (isEnabledInTree (*this))
        juce::Slider::mouseDrag (e);
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    // Alt counts if held at press or at release, but any drag in between cancels the reset.
    const bool counts = ! e.mouseWasDraggedSinceMouseDown() && (e.mods.isAltDown() || altAtPress);
    altAtPress = false;

    if (counts && isEnabledInTree (*this))
    {
        if (onResetGesture)
            onResetGesture();
        reannounceValue();
    }
}

void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabledInTree (*this))
        return;

    juce::Slider::mouseDoubleClick (e);
    if (onResetGesture)
        onResetGesture();
    reannounceValue();
}

void InteractiveSlider::reannounceValue()
{
    const double v = getValue();
    const double lo = getMinimum(), hi = getMaximum();
    const double interval = getInterval();

    // Without an interval the step is a millionth of the range; the floor below covers a range of
    // zero width.
    double d = interval > 0.0 ? interval * 0.5 : (hi - lo) * 0.000001;
    if (d <= 0.0)
        d = 0.000001;

    double nudged;
    // At the top of a 0 to 1 range with interval 0.1, 1.05 does not fit, so the step goes down to
    // 0.95.
    if (v + d <= hi)
        nudged = v + d;
    else if (v - d >= lo)
        nudged = v - d;
    else
    {
        setValue (v, juce::sendNotificationSync);
        return;
    }

    // The slider only notifies on a change, so step away silently and come back loudly.
    if (nudged != v)
        setValue (nudged, juce::dontSendNotification);

    // Half an interval can snap straight back to v (0.35 on a 0.1 grid lands on 0.3), which would
    // swallow the announcement: step a whole interval instead.
    if (getValue() == v && interval > 0.0)
        setValue (nudged > v ? v + interval : v - interval, juce::dontSendNotification);

    setValue (v, juce::sendNotificationSync);
}

//==================================================================================================
double ReverbHpfSlider::midPosition()
{
    // The base mapping is the range's own (skew or the attachment's conversion functions).
    return juce::jlimit (0.0, 1.0, juce::Slider::valueToProportionOfLength (500.0));
}

double ReverbHpfSlider::proportionOfLengthToValue (double p)
{
    p = juce::jlimit (0.0, 1.0, p);
    // The lower half is linear from 20 to 500: 0.25 gives 20 + 0.25 * 2 * 480 = 260. The upper
    // half spreads the rest of the base mapping over 0.5 to 1, so if 500 lies at 0.6 there, 0.75
    // asks the base for 0.8.
    if (p <= 0.5)
        return 20.0 + p * 2.0 * 480.0;

    const double m = midPosition();
    return juce::Slider::proportionOfLengthToValue (m + (1.0 - m) * (p - 0.5) * 2.0);
}

double ReverbHpfSlider::valueToProportionOfLength (double v)
{
    v = juce::jlimit (getMinimum(), getMaximum(), v);
    if (v <= 500.0)
        return (v - 20.0) / 480.0 * 0.5;

    const double m = midPosition();
    // 500 is at or past the end of the range, and the division below would be by zero.
    if (m >= 1.0)
        return 1.0;

    const double n = juce::jlimit (0.0, 1.0, juce::Slider::valueToProportionOfLength (v));
    // Inverse of the upper half: a base position of 0.8 with the middle at 0.6 gives 0.2 / 0.4 *
    // 0.5 + 0.5 = 0.75.
    return (n - m) / (1.0 - m) * 0.5 + 0.5;
}

void holdHoverWhileDragged (juce::Slider& slider)
{
    juce::Component::SafePointer<juce::Slider> safe (&slider);
    // The handler already set is captured and still called, so install this after the slider's own
    // handlers; assigning onDragStart or onDragEnd later would drop the hold.
    slider.onDragStart = [safe, previous = slider.onDragStart]
    {
        if (previous)
            previous();
        if (safe != nullptr)
            setHoverDragHold (*safe, true);
    };
    slider.onDragEnd = [safe, previous = slider.onDragEnd]
    {
        // The hold is released before the earlier handler runs, the reverse of the order at drag
        // start.
        if (safe != nullptr)
            setHoverDragHold (*safe, false);
        if (previous)
            previous();
    };
}
