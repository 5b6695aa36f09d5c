/*
 * Forwards static calls straight to the stages and fields of an AmpChain, so a test can run one
 * step alone and then look at the result. It holds no state of its own: whatever a stage call
 * changes stays in the chain passed in and is seen by the next call on it.
 */
#pragma once

#include "engine/EngineSettings.h"
#include "engine/chain/AmpChain.h"

#include <cmath>

// Runs single stages of a prepared chain and reads their state (the chain names it a friend).
struct AmpChainTestAccess
{
    static void gate (AmpChain& c, float* x, int n, float threshold) { c.processGate (x, n, threshold); }
    static void snap (AmpChain& c, float* x, int n, const EngineSettings& s) { c.snapPedal.process (x, n, s); }
    static void zeruridi (AmpChain& c, float* x, int n, const EngineSettings& s) { c.zeruridiPedal.process (x, n, s); }
    static void zovez (AmpChain& c, float* x, int n, const EngineSettings& s) { c.zovezPedal.process (x, n, s); }
    static void cabinetMix (AmpChain& c, float* x, int n, const EngineSettings& s) { c.processCabinetMix (x, n, s); }
    static float gateGain (const AmpChain& c) { return c.gateGain; }
    static bool gateOpen (const AmpChain& c) { return c.gateOpen; }
    // Writes the flag alone; channelFade is not touched here.
    static void setActiveChannel (AmpChain& c, bool crunch) { c.activeChannel = crunch; }
    static bool zovezFading (const AmpChain& c) { return c.zovezPedal.zovezModeFading; }
    static bool activeChannel (const AmpChain& c) { return c.activeChannel; }
    static float channelFade (const AmpChain& c) { return c.channelFade.getCurrentValue(); }
    static float toneSlot (const AmpChain& c, AmpChain::ToneDesignSlot slot) { return c.toneDesignCache[(size_t) slot]; }
    static float bassSmoother (const AmpChain& c) { return c.bassSmoother.getCurrentValue(); }
    static bool gateStateFinite (const AmpChain& c)
    {
        // Also covers a value held by the zovez pedal, not just the gate's two. One NaN or
        // infinity among the three gives false.
        return std::isfinite (c.gateEnvelope) && std::isfinite (c.gateGain) && std::isfinite (c.zovezPedal.zovezSlew);
    }
};
