#pragma once

#include <juce_events/juce_events.h>

namespace juce::vyxqor_standalone
{

/** The framework's Linux message loop hands X events on only when the X connection's socket turns
    readable. An X call made elsewhere on the message thread (a repaint, a window query in a timer)
    can read events off the socket into Xlib's own queue, where they then wait for the next byte
    from the server: a click's release or the last move of a drag could hang until the mouse moved
    again. This timer looks at Xlib's queue and, when events wait there, sends the program a
    message that the loop ignores, so the socket turns readable and the waiting events go out. */
class XEventQueueWake : private Timer
{
public:
    XEventQueueWake() = default;
    ~XEventQueueWake() override { stopTimer(); }

    /** Starts watching once the program has its display; does nothing without one. */
    void start();

    /** True when events were waiting and the wake was sent. */
    static bool wakeIfEventsWait();

    static constexpr int checkIntervalMs = 20;

private:
    void timerCallback() override { wakeIfEventsWait(); }
};

} // namespace juce::vyxqor_standalone
