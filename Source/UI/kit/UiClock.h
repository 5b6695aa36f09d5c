#pragma once

#include <juce_core/juce_core.h>

namespace Vyxalor::ui
{
    /** The one place the user interface reads time from: the framework's 32-bit millisecond counter
        (monotonic, wrapping), so that every fade, flash and hold can be driven by a test clock.
        Differences are taken as signed 32-bit values; a stored stamp of 0 means "nothing running". */
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual juce::uint32 nowMs() const noexcept = 0;
    };

    /** Milliseconds now, from the installed clock (the system's counter unless a test installed one). */
    juce::uint32 uiNowMs() noexcept;

    /** Signed difference later - earlier, correct across the counter's wrap. */
    inline int elapsedMs (juce::uint32 later, juce::uint32 earlier) noexcept
    {
        return static_cast<int> (static_cast<juce::int32> (later - earlier));
    }

    /** Installs `clock` until this object goes (message thread only; nesting restores in order). */
    class ScopedClockOverride
    {
    public:
        explicit ScopedClockOverride (const Clock& clock) noexcept;
        ~ScopedClockOverride();

    private:
        const Clock* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedClockOverride)
    };
}
