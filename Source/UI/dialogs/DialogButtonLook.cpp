/*
 * Moves a dialog button's hover level over time and paints the button for a given level and
 * pressed state.
 */
#include "DialogButtonLook.h"

#include "UI/kit/UiClock.h"

namespace Vyxalor::ui
{
    void HoverRamp::start (float target)
    {
        // Starting from the current level lets a fade reverse midway without a jump.
        from = level;
        to = target;
        startMs = uiNowMs();
    }

    bool HoverRamp::step()
    {
        // Linear over 250 ms: going from 0 to 1, 100 ms gives t = 0.4 and level 0.4. The return is
        // false once the target is reached.
        const float t = std::min (1.0f, (float) std::max (0, elapsedMs (uiNowMs(), startMs)) / 250.0f);
        level = from + (to - from) * t;
        return t < 1.0f;
    }

    void paintDialogButton (juce::Graphics& g, juce::Rectangle<int> bounds, float level, bool down,
                            const juce::String& text, const juce::Font& font)
    {
        const juce::Colour idle (0xFF2D2D2D), accent (0xFFD368AC);
        const auto area = bounds.toFloat();

        if (down)
        {
            // The pressed look ignores `level`: half-transparent white over the accent lightens
            // it.
            g.setColour (accent);
            g.fillRoundedRectangle (area, 12.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
            g.fillRoundedRectangle (area, 12.0f);
        }
        else
        {
            g.setColour (idle.interpolatedWith (accent, juce::jlimit (0.0f, 1.0f, level)));
            g.fillRoundedRectangle (area, 12.0f);
        }

        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, bounds, juce::Justification::centred, true);
    }
}
