#pragma once

#include "UI/kit/PowerIndicatorFade.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A rack switch drawn from pictures over the faceplate. It takes the clicks itself and passes them to
    an inner toggle (never shown) that carries the parameter through its attachment. With a fadeArea
    (fractions of the bounds) the light inside it fades over 250 ms while the rest changes at once. */
class RackImageSwitch : public juce::Component, private juce::Button::Listener
{
public:
    RackImageSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::Image onImage);
    ~RackImageSwitch() override;

    /** Sets the fade level to the current state at once (after fadeArea was set). */
    void syncFade();

    PowerIndicatorFade fade { this };
    juce::Rectangle<float> fadeArea;
    juce::ToggleButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    juce::Image onImage;

protected:
    /** Whether the lit look (the fade's target) is showing. */
    virtual bool isLit() const { return button.getToggleState(); }

private:
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE (RackImageSwitch)
};

/** An on/off switch: draws onImage while lit (the toggle state, or its inverse with invertState).
    A disabled switch ignores clicks. */
class RackImageToggleButton : public RackImageSwitch
{
public:
    using RackImageSwitch::RackImageSwitch;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool invertState = false;

protected:
    bool isLit() const override { return button.getToggleState() != invertState; }
};

/** A two-position selector: offImage or onImage, cross-fading inside fadeArea. */
class RackImageStateButton : public RackImageSwitch
{
public:
    RackImageStateButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                          juce::Image offImage, juce::Image onImage);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Image offImage;
};
