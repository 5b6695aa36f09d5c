#pragma once

// The test process's own connection to a private X display: window lookups and captures answered
// by the server directly, where a helper program per call cost a process start and a copy of
// every pixel through a pipe. Free of the framework's and Xlib's headers, whose names clash.

#include <cstdint>
#include <functional>
#include <string>

namespace vyxtest::xdisplay
{
    /** A window's pixels as the server keeps them: `height` rows of `width` pixels, 0x00RRGGBB in
        the low bytes of each 32-bit word, `stride` words apart; valid during the call it is
        handed to. */
    struct Pixels
    {
        int width = 0, height = 0, stride = 0;
        const std::uint32_t* rows = nullptr;
    };

    /** The first mapped and viewable window, at any depth below the root, whose name
        (_NET_WM_NAME, else WM_NAME) is `title`; 0 when there is none or no connection. */
    unsigned long findViewableWindow (const std::string& display, const std::string& title);

    /** The window's top-left corner in root coordinates; false when it cannot be read. */
    bool windowOrigin (const std::string& display, unsigned long window, int& x, int& y);

    /** Counts the times anything on the display's screen was drawn since the connection opened.
        `waitMs` > 0 waits that long at most for a count higher than `since`. */
    std::uint64_t drawings (const std::string& display, std::uint64_t since = 0, int waitMs = 0);

    /** Hands `use` the window's pixels as the screen shows them (the part of it on screen, as xwd
        reads it), and sets `drawnAt` to the drawing count they are at least as new as; false when
        the window cannot be read. */
    bool capture (const std::string& display, unsigned long window, const std::function<void (const Pixels&)>& use, std::uint64_t& drawnAt);
}
