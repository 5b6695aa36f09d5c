#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sizes of the vector master knob for a given bounds (all in pixels). */
struct MasterKnobGeometry
{
    float cx = 0, cy = 0;       // centre
    float outerRadius = 0;      // R
    float arcRadius = 0;        // r
    float stroke = 0;           // T
    float bodyRadius = 0;       // k
    float outerRing = 0, innerRing = 0;
    float dotDiameter = 0, dotDistance = 0;

    static MasterKnobGeometry forBounds (int x, int y, int width, int height);
};

/** The INPUT, GATE and OUTPUT knobs (also lent to the cabinet view): grey track arc, white value arc,
    a dark body that brightens with the hover mix, two thin rings and a white pointer dot. */
class MasterKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~MasterKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

/** Fonts of the preset bar: Medium 18 buttons, Light 18 menus, Jost Black 18 labels. */
class PresetBarLNF : public juce::LookAndFeel_V4
{
public:
    ~PresetBarLNF() override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label&) override;
};
