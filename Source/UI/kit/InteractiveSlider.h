#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The slider of every knob and fader: a plain and a shift drag distance for the whole range, and an
    Alt-click without movement or a double click that runs onResetGesture and then hands the current
    value to the listeners again (so a parameter attachment re-sends it). Message thread. */
class InteractiveSlider : public juce::Slider
{
public:
    InteractiveSlider();
    ~InteractiveSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::function<void()> onResetGesture;
    int dragExtent = 500;
    int shiftDragExtent = 4000;

private:
    void applyDragExtent (const juce::ModifierKeys& mods);
    void reannounceValue();

    bool altAtPress = false;

    JUCE_DECLARE_NON_COPYABLE (InteractiveSlider)
};

/** Keeps the slider's hover highlight on while it is dragged, even when the pointer leaves it. Wraps
    the current drag handlers: the previous start handler runs first, the previous end handler last. */
void holdHoverWhileDragged (juce::Slider& slider);

/** The rack reverb's high-pass knob: the first half of the travel sweeps 20..500 Hz linearly, the
    second half follows the parameter's own mapping from 500 Hz up. */
class ReverbHpfSlider : public InteractiveSlider
{
public:
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

private:
    double midPosition();
};
