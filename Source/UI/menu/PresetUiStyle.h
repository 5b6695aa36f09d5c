#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Vyxalor::presets
{
    /** The preset browser's colours, sizes and timings. The editor fills one; the bar, the list
        popup and every shared menu (the cabinet menu too) take copies. */
    struct PresetUiStyle
    {
        juce::Colour barColour { 0xFF383838 };
        juce::Colour outlineColour { 0x00000000 };
        float outlineWidth = 0.0f;
        float cornerRadius = 12.0f;
        juce::Colour textColour { 0xFFF2F0E9 };
        juce::Colour menuColour { 0xFF4C4C4C };
        juce::Colour currentRowColour { 0xFF1C1C1C };
        juce::Colour hoverColour { 0xFF8E8E8E };
        juce::Colour separatorColour { 0xFF000000 };
        int rowHeight = 28;
        int visibleRowLimit = 15;
        int reopenDelayMs = 220;
        float flashAlpha = 0.4f;
        int flashRiseMs = 50;
        int flashFallMs = 300;
    };
}
