#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Vyxalor::rt
{
    /** Lets any thread, the audio thread included, ask for work on the message thread without
        locking, allocating or posting: the asker only stores true into `pending`, and the timer
        runs `callback` once for however many requests arrived since its last tick. */
    class MessageThreadPoller : public juce::Timer
    {
    public:
        explicit MessageThreadPoller (std::function<void()> callbackToRun);
        ~MessageThreadPoller() override;

        /** Safe on any thread: a single atomic store. */
        void request() noexcept { pending.store (true, std::memory_order_release); }

        void timerCallback() override;

        std::function<void()> callback;
        std::atomic<bool> pending { false };

    private:
        JUCE_DECLARE_NON_COPYABLE (MessageThreadPoller)
    };
}
