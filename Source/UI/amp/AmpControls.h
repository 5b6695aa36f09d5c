#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VyxQorAmpAudioProcessor;

/** Draws an amp knob from one picture turned about its centre. The picture points straight up
    unturned, so the framework's default travel (1.2 pi to 2.8 pi) puts its middle at twelve o'clock. */
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit KnobLookAndFeel (juce::Image knobImage);
    ~KnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    const juce::Image knobImage;
};

/** The raised card behind the advanced amp toggles; the toggles themselves belong to the view. */
class AdvancedAmpCard : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

/** The amp's power switch on the faceplate: a left click toggles "tabBypassAmp" as one host gesture. */
class AmpBypassHotspot : public juce::Component
{
public:
    explicit AmpBypassHotspot (VyxQorAmpAudioProcessor& processor);

    void mouseDown (const juce::MouseEvent&) override;

    VyxQorAmpAudioProcessor& processor;
};
