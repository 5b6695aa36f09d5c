// The framework's X declarations stay in this file: Xlib's macros clash with ordinary names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventQueueWake.h"

namespace juce
{
    // The framework's hidden message window; the X event handler skips everything sent to it.
    extern ::Window juce_messageWindowHandle;
}

namespace juce::vyxqor_standalone
{

void XEventQueueWake::start()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* system = XWindowSystem::getInstanceWithoutCreating(); system != nullptr && system->getDisplay() != nullptr)
        startTimer (checkIntervalMs);
   #endif
}

bool XEventQueueWake::wakeIfEventsWait()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr || juce_messageWindowHandle == 0)
        return false;

    auto& x = *X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock xLock;

    // Only what Xlib already holds: no round trip to the server.
    if (x.xEventsQueued (display, QueuedAlready) == 0)
        return false;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = juce_messageWindowHandle;
    wake.xclient.message_type = None;
    wake.xclient.format = 32;

    x.xSendEvent (display, juce_messageWindowHandle, False, NoEventMask, &wake);
    x.xFlush (display);
    return true;
   #else
    return false;
   #endif
}

} // namespace juce::vyxqor_standalone
