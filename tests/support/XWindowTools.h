#pragma once

// Driving a real program window on the private X display: finding it, clicking it (xdotool) and
// taking a screenshot of it (xwd, read here into a PNG).

#include <juce_graphics/juce_graphics.h>

namespace vyxtest
{
    /** The id ("0x...") of the mapped top-level window with that title, or empty (xwininfo). */
    juce::String findWindowId (const juce::String& display, const juce::String& title);

    /** A left click at (x, y) inside the window, through the XTEST pointer (xdotool). */
    bool clickInWindow (const juce::String& display, const juce::String& windowId, int x, int y);

    /** Gives the window the keyboard focus and types `key` (an xdotool key name) into it. */
    bool pressKeyInWindow (const juce::String& display, const juce::String& windowId, const juce::String& key);

    /** The window's pixels as an image (xwd); invalid when the capture or its format fails. */
    juce::Image captureWindow (const juce::String& display, const juce::String& windowId);

    /** Reads an X window dump (ZPixmap, 24 or 32 bits per pixel, either byte order). */
    juce::Image readXwd (const juce::MemoryBlock& data);
}
