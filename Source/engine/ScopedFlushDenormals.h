#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace vyxdsp
{
    /** juce::ScopedNoDenormals for stages that usually run inside another such scope (the
        processor sets one per sub-block): the same flush-to-zero and denormals-are-zero mode for
        the scope, but inline, and with no register write when the mode is on already. A small
        block pays for each stage's guard, so the nested ones should cost next to nothing. */
    class ScopedFlushDenormals
    {
    public:
       #if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
        ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
        {
            if ((saved & mask) != mask)
                _mm_setcsr (saved | mask);
        }

        ~ScopedFlushDenormals() noexcept
        {
            if ((saved & mask) != mask)
                _mm_setcsr (saved);
        }

    private:
        static constexpr unsigned int mask = 0x8040;   // flush to zero, denormals are zero
        unsigned int saved;
       #else
        ScopedFlushDenormals() noexcept = default;

    private:
        juce::ScopedNoDenormals guard;
       #endif

        JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
    };
}
