#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Vyxalor::ui
{
    /** A linear 250 ms ramp of a dialog button's hover level, timed by the UI clock. */
    struct HoverRamp
    {
        float level = 0.0f;
        float from = 0.0f;
        float to = 0.0f;
        juce::uint32 startMs = 0;

        /** Starts a ramp from the current level to `target`. */
        void start (float target);
        /** Advances the level; returns false once the ramp has ended. */
        bool step();
    };

    /** A dialog button's face: grey easing to the accent by `level`, a light accent while held
        down, and the caption in white, shortened with an ellipsis when too long. */
    void paintDialogButton (juce::Graphics& g, juce::Rectangle<int> bounds, float level, bool down,
                            const juce::String& text, const juce::Font& font);
}
