#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The square buttons of the cabinet panel. They share one background: a dark rounded square that
    lightens with the hover mix and a little more while pressed. Message thread. */

/** Paints the shared background of the small buttons. */
void drawSmallButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted, bool down);

/** A square text button showing one boolean parameter of the processor's tree. */
class ParameterTextButton : public juce::TextButton
{
public:
    ParameterTextButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~ParameterTextButton() override;

    /** The parameter's raw value is above 0.5; false when it does not exist. */
    bool parameterIsOn() const;

    juce::AudioProcessorValueTreeState& state;
    const juce::String parameterID;

protected:
    void paintStateText (juce::Graphics&, bool highlighted, bool down, const juce::String& label, juce::Colour colour);

private:
    JUCE_DECLARE_NON_COPYABLE (ParameterTextButton)
};

/** A cabinet slot's power: "ON" in white, "OFF" in red. */
class OnOffButton : public ParameterTextButton
{
public:
    using ParameterTextButton::ParameterTextButton;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** A cabinet slot's polarity: "PH", red while flipped. */
class PhaseFlipButton : public ParameterTextButton
{
public:
    using ParameterTextButton::ParameterTextButton;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** RANDO (kind 0) or ALIGN (any other kind), drawn as an icon, with a 320 ms click flash the owner
    starts by stamping clickFlashStartMs with the UI clock. */
class CabIconButton : public juce::Button
{
public:
    explicit CabIconButton (int kind);
    ~CabIconButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** Flash strength 0..1 at `now` for a stamp (0 = none); a finished flash clears the stamp. */
    static float flashAmount (juce::uint32& stampMs, juce::uint32 now);

    const int kind;
    juce::uint32 clickFlashStartMs = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (CabIconButton)
};
