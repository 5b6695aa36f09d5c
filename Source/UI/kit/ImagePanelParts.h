#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An image knob: one cap picture stretched over the knob's box (not fitted to a square) and turned
    about its centre by the slider's travel, so a skewed or remapped slider turns as it drags. */
class StretchedKnobLook : public juce::LookAndFeel_V4
{
public:
    explicit StretchedKnobLook (juce::Image knobImage);
    ~StretchedKnobLook() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    const juce::Image knobImage;
};

/** Paints a lamp picture over (0, 0, size) whose light sits in `fadeArea` (fractions of the size):
    outside the area the picture follows `on` at once, inside it shows at `level`. An empty area lets
    the whole picture show at `level`. */
void drawFadeAreaPicture (juce::Graphics& g, const juce::Image& picture, juce::Point<int> size,
                          juce::Rectangle<float> fadeArea, bool on, float level);

/** The fade area in whole pixels of `size`, each edge value rounded on its own. */
juce::Rectangle<int> fadeAreaPixels (juce::Rectangle<float> fadeArea, juce::Point<int> size) noexcept;
