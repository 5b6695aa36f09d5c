/*
 * Serves the time from a replaceable clock held in one atomic pointer, where null selects the
 * system counter.
 */
#include "UiClock.h"

#include <atomic>

namespace Vyxalor::ui
{
    namespace
    {
        std::atomic<const Clock*> installedClock { nullptr };
    }

    juce::uint32 uiNowMs() noexcept
    {
        if (const auto* clock = installedClock.load (std::memory_order_acquire))
            return clock->nowMs();

        return juce::Time::getMillisecondCounter();
    }

    // Keeps a bare pointer, so the clock must outlive this object, and nested overrides must end
    // in reverse order.
    ScopedClockOverride::ScopedClockOverride (const Clock& clock) noexcept
        : previous (installedClock.exchange (&clock, std::memory_order_acq_rel))
    {
    }

    ScopedClockOverride::~ScopedClockOverride()
    {
        installedClock.store (previous, std::memory_order_release);
    }
}
