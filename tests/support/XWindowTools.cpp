#include "XWindowTools.h"

#include "TestSupport.h"

#include <atomic>
#include <cerrno>
#include <iostream>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vyxtest
{
    namespace
    {
        /** Runs a tool to its end (at most 30 s) and collects its standard output; false when it could
            not start, failed or was stopped. posix_spawn rather than the framework's fork: copying
            a sanitizer build's page tables for every capture and click cost more than the tools. */
        bool runTool (const juce::StringArray& args, juce::MemoryBlock& output)
        {
            std::vector<std::string> strings;
            for (const auto& a : args)
                strings.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& a : strings)
                argv.push_back (a.data());
            argv.push_back (nullptr);

            int fds[2];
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

            if (spawned != 0)
            {
                ::close (fds[0]);
                return false;
            }

            // Room for the largest output so far (a test captures one window many times), doubling
            // beyond it: a capture is many megabytes, and the framework's streams grow a megabyte at
            // a time, copying everything each time.
            static std::atomic<size_t> largest { 1 << 16 };
            std::vector<char> received;
            received.reserve (largest.load() + (1 << 16));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (defaultPollTimeoutMs);
            bool stopped = false;
            char buffer[65536];

            for (;;)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
                pollfd readable { fds[0], POLLIN, 0 };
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
                if (n <= 0)
                    break;
                received.insert (received.end(), buffer, buffer + n);
            }

            ::close (fds[0]);
            if (received.size() > largest.load())
                largest = received.size();
            output.replaceAll (received.data(), received.size());

            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            return ! stopped && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        juce::String run (const juce::StringArray& args)
        {
            juce::MemoryBlock out;
            runTool (args, out);
            return out.toString();
        }

        juce::uint32 field (const juce::MemoryBlock& data, size_t index)
        {
            const auto* b = static_cast<const juce::uint8*> (data.getData()) + index * 4;
            return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
        }

        int shiftOf (juce::uint32 mask)
        {
            int shift = 0;
            while (mask != 0 && (mask & 1u) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return shift;
        }
    }

    juce::String findWindowId (const juce::String& display, const juce::String& title)
    {
        const auto tree = run ({ "xwininfo", "-display", display, "-root", "-tree" });
        for (const auto& line : juce::StringArray::fromLines (tree))
            if (line.contains ("\"" + title + "\":"))
            {
                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                if (run ({ "xwininfo", "-display", display, "-id", id }).contains ("Map State: IsViewable"))
                    return id;
            }
        return {};
    }

    static bool runXdotool (const juce::String& display, const juce::StringArray& args)
    {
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
        juce::StringArray args { "mousemove", "--window", windowId, juce::String (from.x), juce::String (from.y), "mousedown", "1" };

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

        const auto press = origin + from;
        if (! runXdotool (display, { "mousemove", juce::String (press.x), juce::String (press.y), "mousedown", "1" }))
            return false;

        bool arrived = true;
        constexpr int steps = 4;

        for (int step = 1; step <= steps && arrived; ++step)
        {
            const auto offset = by * step / steps;
            arrived = runXdotool (display, { "mousemove", juce::String (press.x + offset.x), juce::String (press.y + offset.y) })
                   && pollUntil ([&] { return windowPosition (display, windowId) == origin + offset; });
        }

        return runXdotool (display, { "mouseup", "1" }) && arrived;
    }

    juce::Point<int> windowPosition (const juce::String& display, const juce::String& windowId)
    {
        juce::Point<int> position { -1, -1 };

        for (const auto& line : juce::StringArray::fromLines (run ({ "xwininfo", "-display", display, "-id", windowId })))
        {
            if (line.contains ("Absolute upper-left X:"))
                position.x = line.fromLastOccurrenceOf (":", false, false).trim().getIntValue();
            else if (line.contains ("Absolute upper-left Y:"))
                position.y = line.fromLastOccurrenceOf (":", false, false).trim().getIntValue();
        }

        return position;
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
        return runXdotool (display, { "windowfocus", "--sync", windowId, "key", key });
    }

    juce::Image captureWindow (const juce::String& display, const juce::String& windowId)
    {
        juce::MemoryBlock dump;
        if (! runTool ({ "xwd", "-silent", "-display", display, "-id", windowId }, dump))
            return {};
        return readXwd (dump);
    }

    int meanPixelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return 3 * 255;

        area = area.getIntersection (a.getBounds());
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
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
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                    total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
                }
        }

        return (int) (total / juce::jmax (1, area.getWidth() * area.getHeight()));
    }

    juce::Image readXwd (const juce::MemoryBlock& data)
    {
        constexpr size_t headerFields = 25;
        if (data.getSize() < headerFields * 4)
            return {};

        const auto headerSize = field (data, 0), format = field (data, 2);
        const auto width = (int) field (data, 4), height = (int) field (data, 5);
        const auto byteOrder = field (data, 7), bitsPerPixel = field (data, 11), bytesPerLine = field (data, 12);
        const auto redMask = field (data, 14), greenMask = field (data, 15), blueMask = field (data, 16);
        const auto colours = field (data, 19);

        const size_t start = (size_t) headerSize + (size_t) colours * 12;
        if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0
            || start + (size_t) bytesPerLine * (size_t) height > data.getSize())
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        const auto* pixels = static_cast<const juce::uint8*> (data.getData()) + start;
        const int step = (int) bitsPerPixel / 8;

        {
            // Straight into the image's rows: a capture is millions of pixels, read many times
            // while a test polls, and per-pixel calls made that slow under the sanitizers.
            const int redShift = shiftOf (redMask), greenShift = shiftOf (greenMask), blueShift = shiftOf (blueMask);
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
            {
                const auto* row = pixels + (size_t) y * bytesPerLine;
                auto* line = out.getLinePointer (y);
                for (int x = 0; x < width; ++x)
                {
                    const auto* p = row + (size_t) x * (size_t) step;
                    juce::uint32 v = 0;
                    for (int i = 0; i < step; ++i)
                        v |= (juce::uint32) p[i] << (byteOrder == 0 ? 8 * i : 8 * (step - 1 - i));

                    reinterpret_cast<juce::PixelRGB*> (line + (size_t) x * (size_t) out.pixelStride)
                        ->setARGB (255, (juce::uint8) ((v & redMask) >> redShift), (juce::uint8) ((v & greenMask) >> greenShift),
                                   (juce::uint8) ((v & blueMask) >> blueShift));
                }
            }
        }

        return image;
    }

    bool waitForWindowImage (const juce::String& display, const juce::String& windowId,
                             const std::function<bool (const juce::Image&)>& condition, juce::Image& shot, int timeoutMs)
    {
        return pollUntil ([&]
        {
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

            if (clickInWindow (display, windowId, at.x, at.y) && waitForWindowImage (display, windowId, condition, shot, 10000))
                return true;
        }

        return false;
    }
}
