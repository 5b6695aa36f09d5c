#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The label under the cabinet blend pad: the split of the two cabinets as text such as 70% | 30%,
    with a small triangle on each side towards which the blend can still move. The cabinet view sets
    its font, colour and mouse behaviour. Message thread. */
class BlendValueLabel : public juce::Label
{
public:
    BlendValueLabel() = default;

    /** The text for blend `v` (0 = cabinet 1 alone, 1 = cabinet 2 alone): "100%" at either end, else
        cabinet 1's share, " | ", cabinet 2's share. Shares are whole percents: cabinet 1's is truncated
        and both stay within 1..99 while both cabinets are heard, so each text covers one unbroken
        range of v: (0, 0.01] gives 99% | 1%, (0.01, 0.02] 98% | 2%, ..., (0.98, 1) 1% | 99%. */
    static juce::String textForBlend (double v);

    /** Sets the arrows and the text for blend `v` (without notification) and repaints. */
    void showBlend (double v);

    void paint (juce::Graphics&) override;

    bool showLeftArrow = true;
    bool showRightArrow = true;

    static constexpr float arrowWidth = 25.0f / 3.0f;
    static constexpr float arrowHalfHeight = 5.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlendValueLabel)
};
