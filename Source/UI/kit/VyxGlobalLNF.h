#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vyxalor::presets
{
    /** The preset browser's look and the base of the standalone program's looks: a dark palette for
        menus, text editors, scroll bars and text buttons, and the embedded Montserrat faces for any
        font that does not bring its own typeface. Safe to make the default look. */
    class VyxGlobalLNF : public juce::LookAndFeel_V4
    {
    public:
        VyxGlobalLNF();
        ~VyxGlobalLNF() override;

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getLabelFont (juce::Label&) override;
    };

    // Fills of the preset bar's buttons at hover level 0 and 1.
    inline const juce::Colour presetButtonBaseColour  = juce::Colour::fromString ("#FF383838");
    inline const juce::Colour presetButtonHoverColour = juce::Colour::fromString ("#FF4C4C4C");
}
