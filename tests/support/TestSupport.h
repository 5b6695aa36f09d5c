#pragma once

#include <juce_core/juce_core.h>

namespace vyxtest
{
    /** Points HOME (and the XDG folders JUCE reads) at a fresh temporary folder for its lifetime. */
    class ScopedTempHome
    {
    public:
        ScopedTempHome();
        ~ScopedTempHome();

        juce::File getHome() const { return home; }

    private:
        juce::File home;
        juce::String oldHome, oldConfig, oldData, oldCache;
    };

    /** Counts heap allocations made by the calling thread while armed (see AllocationGuard.cpp). */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();
        long long count() const;
    };
}
