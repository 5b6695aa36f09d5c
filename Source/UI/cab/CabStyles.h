#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The looks and value texts of the cabinet tab. Message thread. */
namespace Vyxalor::ui::cab
{
    /** The view's fonts: Montserrat Medium 18 for buttons, boxes and labels (a label with "vyxKeepFont"
        keeps its own), Montserrat Light 18 for popup menus. */
    class CabViewLNF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getLabelFont (juce::Label&) override;
    };

    /** The blend pad and the room bar: a thin track, a white progress (unless the slider hides it or
        is disabled) and a white thumb with side shadows that grows with the hover mix. */
    class XYSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
        int getSliderThumbRadius (juce::Slider&) override { return 17; }

        /** Thumb diameter for a hover mix: 16 px at rest to 24 px, smoothstepped. */
        static float thumbDiameter (float hoverMix) noexcept;
    };

    /** An invisible power switch over lit LED artwork; clicks inside `excludedArea` pass through. */
    class CabToggleButton : public juce::TextButton
    {
    public:
        bool hitTest (int x, int y) override;
        juce::Rectangle<int> excludedArea;
    };

    /** A parameter's raw value, or `fallback` when the parameter does not exist. */
    float rawValueOr (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float fallback);

    /** "-3.5dB": a level parameter's raw value, one decimal; empty without the parameter. */
    juce::String levelText (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
    /** "0.250ms": a delay parameter's raw value, three decimals; empty without the parameter. */
    juce::String delayText (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
    /** "37%": the room bar's value clamped to 0..1, in whole percents. */
    juce::String roomText (double sliderValue);
}
