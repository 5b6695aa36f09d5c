#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Looks that restyle plain buttons and sliders of the editor. Each exists once per process
    (noDrawLook() and friends, built on first use); components opt in with setLookAndFeel and read
    their options from component properties (see Vyxalor::ui::props). */

/** The advanced amp toggles: text only; grey when off (white with "forceWhiteOffText"), tinted by
    hover, white when on, and cross-faded for 250 ms after a click (startTextFade). */
class AdvancedAmpToggleButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~AdvancedAmpToggleButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;

    /** The colour the toggle's text has now, without a running fade (for starting one). */
    static juce::Colour restingTextColour (const juce::Button& button, bool toggledOn);
};

/** Dark rounded buttons whose rounded corners are chosen per button ("roundTL", "roundTR",
    "roundBL", "roundBR"); white Montserrat Medium 21 text. */
class PresetSelectorButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~PresetSelectorButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
};

/** Draws nothing: turns buttons and sliders into invisible hit areas. */
class NoDrawLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~NoDrawLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                           juce::Slider::SliderStyle, juce::Slider&) override {}
};

/** The shared instances (message thread; built on first use, kept until exit). */
NoDrawLookAndFeel& noDrawLook();
PresetSelectorButtonLookAndFeel& presetSelectorButtonLook();
AdvancedAmpToggleButtonLookAndFeel& advancedToggleLook();
