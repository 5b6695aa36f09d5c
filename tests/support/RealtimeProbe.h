#pragma once

#include <string>

namespace vyxtest
{
    /** What the arming thread does that the audio thread must not: heap allocations (malloc,
        calloc, realloc, aligned_alloc, posix_memalign, memalign, and so operator new), frees, and
        pthread mutex locks. Other threads are not counted. Under the sanitizers the allocator is
        theirs and the counts come from its hooks. */
    class RealtimeProbe
    {
    public:
        RealtimeProbe();
        ~RealtimeProbe();

        long long allocations() const;
        long long frees() const;
        long long locks() const;

        /** Everything counted: zero when the armed code was real-time safe. */
        long long count() const { return allocations() + frees() + locks(); }
        std::string report() const;

        /** Stops counting for its lifetime, e.g. around a test's own bookkeeping. */
        class Pause
        {
        public:
            Pause();
            ~Pause();

        private:
            bool wasArmed;
        };

        RealtimeProbe (const RealtimeProbe&) = delete;
        RealtimeProbe& operator= (const RealtimeProbe&) = delete;

    private:
        bool wasArmed;
        long long savedAllocations, savedFrees, savedLocks;
    };

    /** The earlier name, kept for suites written against it. */
    using ScopedAllocationCounter = RealtimeProbe;
}
