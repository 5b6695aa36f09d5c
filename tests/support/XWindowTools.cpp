/*
 * Drives a window on an X display in two ways: mouse and keyboard input runs xdotool as a child
 * process, while look-ups, positions and pixels come from the X server through the test's own
 * connection. A test gets a window id from findWindowId and hands that text to the other
 * functions. The input functions report only that the tool succeeded, so their effect has to be
 * observed by polling captures or the window position. Captures share one process-wide cache per
 * display and window, which lets polling skip reads while the screen is still.
 */
#include "XWindowTools.h"

#include "TestSupport.h"
#include "XDisplayConnection.h"

#include <cerrno>
#include <iostream>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the tool the
// test's own environment.
extern char** environ;

namespace vyxtest
{
    namespace
    {
        /** Runs a tool to its end (at most 30 s) and collects its standard output; false when it could
            not start, failed or was stopped. posix_spawn rather than the framework's fork: copying
            a sanitizer build's page tables for every click cost more than the tool. */
        bool runTool (const juce::StringArray& args, juce::MemoryBlock& output)
        {
            // These strings own the text argv points into. The list is complete before any pointer
            // is taken, because growing it could move the strings and leave argv dangling.
            std::vector<std::string> strings;
            for (const auto& a : args)
                strings.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& a : strings)
                argv.push_back (a.data());
            // The spawned program finds the end of its arguments by this null. It counts in
            // argv.size(), so a size below 2 means there was no command at all.
            argv.push_back (nullptr);

            int fds[2];
            // Close-on-exec keeps both pipe ends out of the tool, apart from the copy dup2 puts on
            // its standard output. A spare write end left open would keep the read loop from ever
            // seeing the end of the output.
            if (argv.size() < 2 || ::pipe2 (fds, O_CLOEXEC) != 0)
                return false;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            ::close (fds[1]);

            // posix_spawnp returns its error instead of setting errno. No child exists then, so
            // the read end is all that is left to release.
            if (spawned != 0)
            {
                ::close (fds[0]);
                return false;
            }

            std::vector<char> received;
            // One deadline covers the whole run, so a tool that keeps trickling output cannot
            // extend its time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (defaultPollTimeoutMs);
            bool stopped = false;
            char buffer[65536];

            for (;;)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
                pollfd readable { fds[0], POLLIN, 0 };
                // Once the time is used up poll is skipped, and the 0 takes the same path as a
                // poll that timed out.
                const int ready = left > 0 ? ::poll (&readable, 1, (int) left) : 0;
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                {
                    ::kill (pid, SIGKILL);
                    stopped = true;
                    break;
                }

                const auto n = ::read (fds[0], buffer, sizeof (buffer));
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero means every write end is closed, normally because the tool has exited. A
                // read error also ends the loop, and the exit status then decides the result.
                if (n <= 0)
                    break;
                received.insert (received.end(), buffer, buffer + n);
            }

            ::close (fds[0]);
            output.replaceAll (received.data(), received.size());

            int status = 0;
            // The child is collected even after a kill, or it would stay behind as a zombie. A
            // signal that interrupts the wait only repeats it.
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            return ! stopped && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

    }

    juce::String findWindowId (const juce::String& display, const juce::String& title)
    {
        const auto window = xdisplay::findViewableWindow (display.toStdString(), title.toStdString());
        // Window 31457283 becomes "0x1e00003", a form that xdotool accepts and getHexValue64 turns
        // back into the number.
        return window != 0 ? "0x" + juce::String::toHexString ((juce::int64) window) : juce::String();
    }

    static bool runXdotool (const juce::String& display, const juce::StringArray& args)
    {
        // Going through env sets DISPLAY for this one child and leaves the test process's
        // environment alone. env passes on the tool's exit status and fails itself when xdotool is
        // not installed, so both cases come back as false.
        juce::StringArray command { "env", "DISPLAY=" + display, "xdotool" };
        command.addArray (args);

        juce::MemoryBlock ignored;
        return runTool (command, ignored);
    }

    bool clickInWindow (const juce::String& display, const juce::String& windowId, int x, int y, int button)
    {
        return runXdotool (display, { "mousemove", "--window", windowId, juce::String (x), juce::String (y), "click", juce::String (button) });
    }

    bool movePointerInWindow (const juce::String& display, const juce::String& windowId, int x, int y)
    {
        return runXdotool (display, { "mousemove", "--window", windowId, juce::String (x), juce::String (y) });
    }

    bool dragInWindow (const juce::String& display, const juce::String& windowId, juce::Point<int> from, juce::Point<int> by)
    {
        // The whole drag is a single xdotool run with coordinates relative to the window. That
        // suits a window that stays put; dragWindowBy handles one that follows the pointer.
        juce::StringArray args { "mousemove", "--window", windowId, juce::String (from.x), juce::String (from.y), "mousedown", "1" };

        // Multiplying before dividing makes the last step land exactly on the target: a distance
        // of 10 gives offsets 2, 5, 7 and 10.
        for (int step = 1; step <= 4; ++step)
            args.addArray ({ "mousemove", "--window", windowId, juce::String (from.x + by.x * step / 4), juce::String (from.y + by.y * step / 4) });

        args.addArray ({ "mouseup", "1" });
        return runXdotool (display, args);
    }

    bool dragWindowBy (const juce::String& display, const juce::String& windowId, juce::Point<int> from, juce::Point<int> by)
    {
        const auto origin = windowPosition (display, windowId);
        if (origin == juce::Point<int> (-1, -1))
            return false;

        // Root coordinates, because the window moves during the drag and a position relative to it
        // would move along.
        const auto press = origin + from;
        if (! runXdotool (display, { "mousemove", juce::String (press.x), juce::String (press.y), "mousedown", "1" }))
            return false;

        // A failed step ends the loop but not the function, since the button is still down and has
        // to be released.
        bool arrived = true;
        constexpr int steps = 4;

        for (int step = 1; step <= steps && arrived; ++step)
        {
            const auto offset = by * step / steps;
            arrived = runXdotool (display, { "mousemove", juce::String (press.x + offset.x), juce::String (press.y + offset.y) })
                   && pollUntil ([&] { return windowPosition (display, windowId) == origin + offset; });
        }

        // The release stands first in the condition, so it is sent even when a step failed.
        return runXdotool (display, { "mouseup", "1" }) && arrived;
    }

    juce::Point<int> windowPosition (const juce::String& display, const juce::String& windowId)
    {
        int x = 0, y = 0;
        return xdisplay::windowOrigin (display.toStdString(), (unsigned long) windowId.getHexValue64(), x, y) ? juce::Point<int> (x, y)
                                                                                                               : juce::Point<int> (-1, -1);
    }

    bool typeText (const juce::String& display, const juce::String& text)
    {
        return runXdotool (display, { "type", "--delay", "40", text });
    }

    bool pressKey (const juce::String& display, const juce::String& keyName)
    {
        return runXdotool (display, { "key", keyName });
    }

    bool pressKeyInWindow (const juce::String& display, const juce::String& windowId, const juce::String& key)
    {
        // --sync makes xdotool wait for the focus change before it sends the key, which could
        // otherwise go to the window focused before.
        return runXdotool (display, { "windowfocus", "--sync", windowId, "key", key });
    }

    juce::Image captureWindow (const juce::String& display, const juce::String& windowId)
    {
        struct Capture { juce::Image image; std::uint64_t drawnAt = 0; };
        struct Captures
        {
            // Made after an image, the cache goes before the framework's count of live images
            // at exit, and that count finds none left.
            Captures() { juce::Image (juce::Image::RGB, 1, 1, false); }
            std::map<std::pair<juce::String, juce::String>, Capture> last;
        };
        static Captures captures;
        // The first request for a window creates an entry with an invalid image, which skips the
        // quiet check below and goes straight to a real capture.
        auto& previous = captures.last[{ display, windowId }];
        const auto name = display.toStdString();

        // A screen nothing was drawn on since the last capture still shows that capture. Callers
        // poll: waiting here for the next drawing spares reading the same pixels again and again.
        if (previous.image.isValid() && xdisplay::drawings (name, previous.drawnAt, quietCaptureMs) <= previous.drawnAt)
            return previous.image;

        juce::Image image;
        std::uint64_t drawnAt = 0;
        const auto read = xdisplay::capture (name, (unsigned long) windowId.getHexValue64(), [&] (const xdisplay::Pixels& pixels)
        {
            image = juce::Image (juce::Image::RGB, pixels.width, pixels.height, false);
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < pixels.height; ++y)
            {
                // The source stride counts 32-bit words, not bytes, and may exceed the width, so
                // each row start is computed from it.
                const auto* from = pixels.rows + (size_t) y * (size_t) pixels.stride;
                auto* line = out.getLinePointer (y);
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelRGB*> (line + (size_t) x * (size_t) out.pixelStride)
                        ->setARGB (255, (juce::uint8) (from[x] >> 16), (juce::uint8) (from[x] >> 8), (juce::uint8) from[x]);
            }
        }, drawnAt);

        if (! read)
        {
            // Forgetting the old capture makes the next call read the window again instead of
            // returning a picture of one that may be gone.
            previous = {};
            return {};
        }

        // juce::Image is a shared handle: the cache and the caller hold the same pixels, so
        // painting into the result would also alter what a later quiet call returns.
        previous = { image, drawnAt };
        return image;
    }

    int meanPixelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // This equals the difference between black and white, so an unreadable or resized window
        // counts as completely changed.
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return 3 * 255;

        // Parts of the area outside the images are ignored. If nothing remains, the sum is 0 and
        // the divisor below is held at 1, giving 0.
        area = area.getIntersection (a.getBounds());
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        // A fully changed 3840 x 2160 capture sums to about 6.3 billion, more than an int holds.
        long total = 0;

        if (a.getFormat() == juce::Image::RGB && b.getFormat() == juce::Image::RGB)
        {
            // Captures are RGB: their bytes compare directly, a row at a time. Per pixel through
            // the bitmap views, comparing the large captures took most of a polling test's time
            // under the sanitizers.
            const auto bytes = (size_t) area.getWidth() * (size_t) da.pixelStride;
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto* p = da.getPixelPointer (area.getX(), y);
                const auto* q = db.getPixelPointer (area.getX(), y);
                if (std::memcmp (p, q, bytes) != 0)
                    for (size_t i = 0; i < bytes; ++i)
                        total += std::abs ((int) p[i] - (int) q[i]);
            }
        }
        else
        {
            // Other formats go through colours pixel by pixel; alpha is left out of the sum.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                    total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
                }
        }

        // The division drops the fraction: 100 pixels turned from black to white in a 400 x 300
        // area sum to 76500, and over 120000 pixels that gives 0. Small changes need a small area.
        return (int) (total / juce::jmax (1, area.getWidth() * area.getHeight()));
    }

    bool waitForWindowImage (const juce::String& display, const juce::String& windowId,
                             const std::function<bool (const juce::Image&)>& condition, juce::Image& shot, int timeoutMs)
    {
        return pollUntil ([&]
        {
            // The capture is stored before it is judged, so after a timeout the caller can still
            // inspect the last one. The condition never receives an invalid image.
            shot = captureWindow (display, windowId);
            return shot.isValid() && condition (shot);
        }, timeoutMs);
    }

    bool clickUntilShown (const juce::String& display, const juce::String& windowId, juce::Point<int> at,
                          const std::function<bool (const juce::Image&)>& condition, juce::Image& shot)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // Before a repeat, a full click on the window's blank top corner: should the window
            // still hold a button as down, its release puts that right.
            if (attempt > 0)
            {
                // In the test's output, so that a run shows how often a click went unanswered.
                std::cerr << "[   NOTE   ] the click at " << at.toString() << " showed nothing in 10 s; clicking again" << std::endl;
                clickInWindow (display, windowId, 4, 4);
            }

            // A click the tool could not send uses up its attempt without waiting for an image.
            if (clickInWindow (display, windowId, at.x, at.y) && waitForWindowImage (display, windowId, condition, shot, 10000))
                return true;
        }

        return false;
    }
}
