#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Ties a slider to the caption label under it. At rest the label shows the caption; while the slider
    is dragged it shows the slider's value text, live; after release the text stays for holdMs, fades
    out over fadeMs and the caption fades back in over fadeMs. A message can take the label the same
    way. The owner's timer calls tick().

    The fader wraps the slider's onValueChange, onDragStart and onDragEnd (the previous handlers still
    run first) and puts the previous ones back when it goes; handlers wrapped around the fader's after
    its construction go with it. Either component may be deleted first: the fader then does nothing.
    Message thread only. */
class ValueLabelFader
{
public:
    enum class State { Caption, Value, Hold, FadeOut, CaptionFadeIn };

    ValueLabelFader (juce::Slider& slider, juce::Label& label, std::function<juce::String()> valueText, juce::String caption);
    ~ValueLabelFader();

    /** One step of the timed states; `now` is the UI millisecond counter. */
    void tick (juce::uint32 now);

    /** Shows `text` for the hold time, then fades back to the caption; an empty text does nothing. */
    void showMessage (const juce::String& text);

    /** Starts the fade-out of a shown message at once, from the opacity the label has now. */
    void fadeOutNow (juce::uint32 now);

    State getState() const noexcept           { return state; }
    bool isActive() const noexcept            { return active; }
    const juce::String& getMessageText() const noexcept { return messageText; }

    int holdMs = 2500;
    int fadeMs = 250;
    /** Applied to the label by the constructor only; owners that change them apply them too. */
    juce::Colour textColour { 0xFFFFFFFF };
    juce::Font font;

private:
    void valueChanged();
    void dragStarted();
    void dragEnded();
    float fadeProgress (juce::uint32 now) const;

    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> label;
    std::function<juce::String()> valueText;
    juce::String caption;

    std::function<void()> savedOnValueChange, savedOnDragStart, savedOnDragEnd;

    State state = State::Caption;
    juce::uint32 stateStartMs = 0;
    bool active = false;
    juce::String messageText;

    JUCE_DECLARE_NON_COPYABLE (ValueLabelFader)
};

/** Destroys the fader held by `fader` (its slider gets its own handlers back). */
inline void resetValueLabelFader (std::unique_ptr<ValueLabelFader>& fader)
{
    fader.reset();
}
