#include "MessageThreadPoller.h"

namespace Vyxalor::rt
{
    MessageThreadPoller::MessageThreadPoller (std::function<void()> callbackToRun)
        : callback (std::move (callbackToRun))
    {
    }

    MessageThreadPoller::~MessageThreadPoller()
    {
        stopTimer();
        pending.store (false, std::memory_order_relaxed);
    }

    void MessageThreadPoller::timerCallback()
    {
        // Cleared before the callback runs, so a request made during the callback is kept for the next tick.
        if (! pending.exchange (false, std::memory_order_acq_rel))
            return;

        callback();
    }
}
