#pragma once

#include "RackReverbEngine.h"

/** Two reverb engines run sample by sample side by side: a value of engine a in lane 0 of a register
    and the same value of engine b in lane 1 (four lanes, a's left, b's left, a's right, b's right,
    where an engine pairs its channels). Every lane takes the steps an engine alone takes, in its
    order, so each engine gives exactly the samples it gives alone; the line reads gather each lane's
    samples from its own engine's buffers. */
class RackReverbPair
{
public:
    /** a.processStereo (aLeft, aRight, n), then b.processStereo (bLeft, bRight, n): run together
        while both engines' controls are settled, one after the other otherwise. */
    static void processStereo (RackReverbEngine& a, float* aLeft, float* aRight,
                               RackReverbEngine& b, float* bLeft, float* bRight, int numSamples) noexcept;

    /** True when a block of the two would run together now. */
    static bool runsTogether (const RackReverbEngine& a, const RackReverbEngine& b) noexcept;

private:
    struct Constants;
    struct Modulation;

   #if VYX_REVERB_SSE
    static Constants constantsFor (RackReverbEngine& a, RackReverbEngine& b) noexcept;
    static Modulation advanceModulation (RackReverbEngine& a, RackReverbEngine& b, const Constants& k) noexcept;

    template <bool Straight>
    static void processSample (RackReverbEngine& a, RackReverbEngine& b, const Constants& k,
                               float& aLeft, float& aRight, float& bLeft, float& bRight) noexcept;
   #endif
};
