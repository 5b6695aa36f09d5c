#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The value bubble over one rack knob: a dark disc with the knob's value text. A press on the knob
    fades it in (or shows it at once when it is still up), it follows the value while the knob moves,
    and holdMs after the release it fades out. Clicks pass through to the knob. The owner's timer
    calls tick(). Either the bubble or the knob may go first. Message thread. */
class rackKnobValueOverlay : public juce::Component
{
public:
    enum Phase { Hidden = 0, FadingIn, Shown, Holding, FadingOut };

    rackKnobValueOverlay (juce::Slider& knob, std::function<juce::String()> textFunction,
                          int holdMs, int fadeInMs, int fadeOutMs);
    ~rackKnobValueOverlay() override;

    /** One step of the timed phases; `nowMs` is the UI millisecond counter. */
    void tick (juce::uint32 nowMs);

    void paint (juce::Graphics&) override;

    juce::Component::SafePointer<juce::Slider> knob;
    std::function<juce::String()> textFunction;
    juce::String text;
    juce::Font font;
    std::function<void()> previousOnValueChange;
    Phase phase = Hidden;
    juce::uint32 phaseStartMs = 0;
    const int holdMs, fadeInMs, fadeOutMs;

    /** Watches the knob's presses and releases (the knob's children are not watched). */
    struct KnobListener : juce::MouseListener
    {
        explicit KnobListener (rackKnobValueOverlay& b) : bubble (&b) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        juce::Component::SafePointer<rackKnobValueOverlay> bubble;
    };

private:

    juce::String currentText() const { return textFunction ? textFunction() : juce::String(); }
    void pressed();
    void released();

public:
    KnobListener listener { *this };

private:
    JUCE_DECLARE_NON_COPYABLE (rackKnobValueOverlay)
};
