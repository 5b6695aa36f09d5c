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
    void processStereo (RackReverbEngine& a, float* aLeft, float* aRight,
                        RackReverbEngine& b, float* bLeft, float* bRight, int numSamples) noexcept;

    /** True when a block of the two would run together now. */
    static bool runsTogether (const RackReverbEngine& a, const RackReverbEngine& b) noexcept;

private:
   #if VYX_REVERB_SSE
    /** Everything the samples read that holds still over a block of settled controls, in lanes. */
    struct Constants
    {
        // Every allpass's read, and the line reads made before the lines' writes, in four-lane groups:
        // a read comes before its buffer's write in the sample, so all of them can be made first.
        vyxdsp::reverb::LaneReads inputReads, inputAndCrossReads, tankReads, tankAndTailReads, tailAndSideReads, sideReads, loopAndTailReads;
        vyxdsp::reverb::LaneReads tailTapReads;   // after the tail line's write
        __m128 inputDelays, inputDelay3, tankDelay2, sideDelay1, sideDelay3, loopAndTailDelays, tailTapDelays;

        __m128 lfoRate, inverseRate;   // four lanes: the first LFO's, then the second's
        __m128 inputGain, inputLowpass, inputApG[3];

        // The early sums, four lanes (a's and b's left, then right): term t is (E * scale[t]) * gain[t].
        __m128 earlyGain[5], earlyScale[5], earlyTrim;
        __m128 crossCoefficient, crossDepth;
        ReverbAllpass::PairDelays crossDelays;
        ::ReverbPairGains chains, diffusers;

        __m128 shortGain[3], sign1, sign2, sign3, mixLoop, mixRest, lowpass1, lowpass2, lowBand, highBand, injection, modDepth;
        __m128 tankDepth1, tankDepth3, tankApG[3];
        ReverbAllpass::PairDelays tankDelays1, tankDelays3;
        __m128 tailLowpass, tailFeedback, tailSend, tailDepth1, tailDepth2, tailApG[2];
        ReverbAllpass::PairDelays tailDelays1, tailDelays2;

        __m128 tailLevel, tailSide, shapeSide, sideTapLevel, diffuserLevel, diffuserSide, earlyMid, earlySide;
        __m128 sideApG0, sideApG2, sideCoefficient1, sideDepth, shape, sideLowpass, directMid, directSide;
        __m128 sideToneMix, sideToneRest;
        ReverbAllpass::PairDelays sideDelays1;

        // four lanes
        __m128 widthSame, widthCross, outToneRest, outToneMix, outLowpass, highPass, presenceGain, outputGain, wet, dry;
    };

    struct Modulation;

    static Constants constantsFor (RackReverbEngine& a, RackReverbEngine& b) noexcept;
    static Modulation advanceModulation (RackReverbEngine& a, RackReverbEngine& b, const Constants& k) noexcept;

    template <bool Straight>
    static void processSample (RackReverbEngine& a, RackReverbEngine& b, const Constants& k,
                               float& aLeft, float& aRight, float& bLeft, float& bRight) noexcept;

    Constants constants;
    const RackReverbEngine* constantsOf[2] {};   // the engines the constants were made for
    std::uint32_t generations[2] {};              // and their settled frames' generations then
   #endif
};
