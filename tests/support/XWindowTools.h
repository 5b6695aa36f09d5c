#pragma once

// Driving a real program window on the private X display: finding it and taking a screenshot of it
// (through the test's own X connection) and clicking it (xdotool).

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vyxtest
{
    /** The id ("0x...") of the viewable window with that title, or empty. */
    juce::String findWindowId (const juce::String& display, const juce::String& title);

    /** A click at (x, y) inside the window, through the XTEST pointer (xdotool); button 1 is the
        left one, 3 the right one. */
    bool clickInWindow (const juce::String& display, const juce::String& windowId, int x, int y, int button = 1);

    /** Moves the XTEST pointer to (x, y) inside the window (xdotool). */
    bool movePointerInWindow (const juce::String& display, const juce::String& windowId, int x, int y);

    /** Presses the left button at `from` inside the window, moves the pointer by `by` in a few steps
        and releases it there (xdotool). */
    bool dragInWindow (const juce::String& display, const juce::String& windowId, juce::Point<int> from, juce::Point<int> by);

    /** Drags the window itself by `by`, pressing at `from` inside it: each step waits until the
        window has arrived before the pointer moves on, so no motion event is read against a window
        position the program has already left. True once the window reached its end position. */
    bool dragWindowBy (const juce::String& display, const juce::String& windowId, juce::Point<int> from, juce::Point<int> by);

    /** The window's top-left corner on the screen; (-1, -1) when it cannot be read. */
    juce::Point<int> windowPosition (const juce::String& display, const juce::String& windowId);

    /** Types `text` into the focused window, through the XTEST keyboard (xdotool). */
    bool typeText (const juce::String& display, const juce::String& text);

    /** Presses and releases one key by its X name ("Return", "Escape"), through XTEST (xdotool). */
    bool pressKey (const juce::String& display, const juce::String& keyName);

    /** Gives the window the keyboard focus and types `key` (an xdotool key name) into it. */
    bool pressKeyInWindow (const juce::String& display, const juce::String& windowId, const juce::String& key);

    /** How long a capture waits for the screen to change when nothing was drawn on it since the
        window's last capture, before it returns that capture again. */
    inline constexpr int quietCaptureMs = 50;

    /** The window's pixels as an image; invalid when the window cannot be read. When nothing was
        drawn on the screen since the window's last capture, and nothing is drawn in the next
        quietCaptureMs either, that capture is what it returns: two captures agree only when the
        window stood still between them. */
    juce::Image captureWindow (const juce::String& display, const juce::String& windowId);

    /** Captures the window until `condition` holds for a capture or `timeoutMs` passes; `shot` keeps
        the last capture. */
    bool waitForWindowImage (const juce::String& display, const juce::String& windowId,
                             const std::function<bool (const juce::Image&)>& condition, juce::Image& shot, int timeoutMs);

    /** Clicks at `at` until `condition` shows. Under load a synthetic click is now and then lost (the
        window never sees the pointer arrive), so a click whose effect has not shown after 10 s is
        sent again, twice at most, each time after a click on the window's blank top-left corner:
        only for clicks whose repetition does no harm. */
    bool clickUntilShown (const juce::String& display, const juce::String& windowId, juce::Point<int> at,
                          const std::function<bool (const juce::Image&)>& condition, juce::Image& shot);

    /** Mean difference per pixel over `area` (the sum of the three channels, 0 to 765) between two
        captures; 765 when either is invalid or their sizes differ. */
    int meanPixelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
}
