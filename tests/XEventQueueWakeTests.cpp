// X events that Xlib has already read off the socket must still reach the program's windows:
// a synthetic pointer move is pulled into Xlib's queue by a round trip outside the framework's
// event handler, as a repaint or a window query in a timer does.

// The test framework first: Xlib's macros (None) clash with its names.
// CTest: jack-and-x
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "standalone/XEventQueueWake.h"
#include "support/StandaloneTestSupport.h"

namespace
{
    struct PointerCounter : juce::Component
    {
        int moves = 0;
        void mouseMove (const juce::MouseEvent&) override { ++moves; }
        void mouseEnter (const juce::MouseEvent&) override { ++moves; }
    };

    TEST (XEventQueueWake, EventsAlreadyReadByXlibReachTheWindowOnlyWithTheWatcher)
    {
        if (! vyxtest::VirtualDisplay::get().isRunning())
            GTEST_SKIP() << "Xvfb is not installed: the window tests need it (package xvfb)";

        juce::ScopedJuceInitialiser_GUI juceInit;
        PointerCounter window;
        window.setBounds (100, 100, 200, 150);
        window.addToDesktop (0);
        window.setVisible (true);
        vyxtest::drainMessages();

        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        ASSERT_NE (display, nullptr);
        ASSERT_NE (window.getPeer(), nullptr);
        const auto handle = (::Window) window.getPeer()->getNativeHandle();
        auto& x = *juce::X11Symbols::getInstance();

        // Until the first paint and its completion events are through, they would wake the handler.
        for (int quiet = 0, round = 0; quiet < 3 && round < 100; ++round)
        {
            {
                juce::XWindowSystemUtilities::ScopedXLock xLock;
                x.xSync (display, False);
            }
            quiet = juce::vyxqor_standalone::XEventQueueWake::wakeIfEventsWait() ? 0 : quiet + 1;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }
        const auto movesBefore = window.moves;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            XEvent move {};
            move.xmotion.type = MotionNotify;
            move.xmotion.display = display;
            move.xmotion.window = handle;
            move.xmotion.root = x.xDefaultRootWindow (display);
            move.xmotion.x = 50;
            move.xmotion.y = 40;
            move.xmotion.x_root = 150;
            move.xmotion.y_root = 140;
            move.xmotion.same_screen = True;
            x.xSendEvent (display, handle, False, PointerMotionMask, &move);

            // The round trip reads the echoed move into Xlib's queue; the socket is left empty.
            x.xSync (display, False);
            ASSERT_GT (x.xEventsQueued (display, QueuedAlready), 0);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (window.moves, movesBefore) << "nothing else woke the event handler, so the move still waits";

        // Another round trip can swallow a wake as well; the watcher's next look sends another.
        juce::vyxqor_standalone::XEventQueueWake wake;
        wake.start();
        EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return window.moves > movesBefore; }))
            << "the waiting move reached the window once the watcher ran";
    }
}
