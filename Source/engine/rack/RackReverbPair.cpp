/*
 * Runs two reverb engines side by side in SSE lanes, one sample at a time. processStereo() gathers
 * both engines' settled control frames, coefficients and delay reads into one set of constants,
 * kept until an engine or its frame generation changes, and then steps both through the block in
 * one loop. A sample goes from the input network through the early reflections, tank and tail line
 * to the mid/side output, while delay lines, filter states and phases stay in the engines. If the
 * controls are not settled, the gains are not ready or SSE is absent, the engines process their
 * blocks one after the other.
 */
#include "RackReverbPair.h"
#include "RackRamp.h"
#include "engine/ScopedFlushDenormals.h"
#include "../chain/LaneMath.h"

#include <limits>

#if VYX_REVERB_SSE
// Named apart: the sources are compiled in batches, and these short names would meet others'.
namespace reverbPairLanes
{
    using namespace vyxdsp::reverb;
    constexpr float rootHalf = 0.70710677f;

    // Two-lane values use lanes 0 and 1 (a, b); four-lane ones a's and b's left, then a's and b's right.
    [[gnu::always_inline]] inline __m128 both (float a, float b) noexcept    { return lanePair (a, b); }
    [[gnu::always_inline]] inline __m128 twice (float a, float b) noexcept   { return _mm_setr_ps (a, b, a, b); }
    // Brings lanes 2 and 3 down to 0 and 1: the right channels of a four-lane value, or the second
    // stage of a grouped read.
    [[gnu::always_inline]] inline __m128 upper (__m128 x) noexcept           { return _mm_movehl_ps (x, x); }
    [[gnu::always_inline]] inline __m128 all (float x) noexcept              { return _mm_set1_ps (x); }
    [[gnu::always_inline]] inline __m128 add (__m128 x, __m128 y) noexcept   { return _mm_add_ps (x, y); }
    [[gnu::always_inline]] inline __m128 sub (__m128 x, __m128 y) noexcept   { return _mm_sub_ps (x, y); }
    [[gnu::always_inline]] inline __m128 mul (__m128 x, __m128 y) noexcept   { return _mm_mul_ps (x, y); }
    [[gnu::always_inline]] inline __m128 mul (__m128 x, float y) noexcept    { return _mm_mul_ps (x, _mm_set1_ps (y)); }
    [[gnu::always_inline]] inline __m128 mul (float x, __m128 y) noexcept    { return _mm_mul_ps (_mm_set1_ps (x), y); }

    [[gnu::always_inline]] inline __m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
    {
        // Bitwise, so the mask must be all ones or all zeros in a lane, as the SSE compares give.
        // A NaN compares false and takes the otherwise value.
        return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
    }

    /** The engine's modulation sine on every lane, fold by fold and term by term. */
    [[gnu::always_inline]] inline __m128 modulationSineLanes (__m128 x) noexcept
    {
        // Each constant is split into a float and its rounding remainder, so the folds keep the
        // low bits. One turn is taken off or added once, which covers arguments within three pi.
        // For 4: 4 - 6.2832 = -2.2832, then -3.1416 + 2.2832 = -0.8584, whose sine is -0.7568 as
        // for 4.
        constexpr float pi = 3.14159274f, piRest = -8.74227766e-8f;
        constexpr float fullTurn = 6.28318548f, fullTurnRest = -1.74845553e-7f;
        x = select (_mm_cmpgt_ps (x, all (pi)), sub (sub (x, all (fullTurn)), all (fullTurnRest)), x);
        x = select (_mm_cmplt_ps (x, all (-pi)), add (add (x, all (fullTurn)), all (fullTurnRest)), x);
        x = select (_mm_cmpgt_ps (x, all (0.5f * pi)), add (sub (all (pi), x), all (piRest)), x);
        x = select (_mm_cmplt_ps (x, all (-0.5f * pi)), sub (sub (all (-pi), x), all (piRest)), x);

        // Taylor series up to x^13 / 13!, evaluated from the highest term down. With x within half
        // pi the next term is below 1e-9. x is added last, so small arguments keep their
        // precision.
        const __m128 x2 = mul (x, x);
        __m128 p = mul (x2, 1.0f / 6227020800.0f);
        for (const float c : { -1.0f / 39916800.0f, 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f })
            p = mul (x2, add (all (c), p));
        p = add (all (-1.0f / 6.0f), p);
        return add (x, mul (mul (x, x2), p));
    }

    [[gnu::always_inline]] inline __m128 loadPairs (const float* a, const float* b, bool high) noexcept
    {
        // Aligned loads: both arrays must sit on 16-byte boundaries. The low half gives a0, b0,
        // a1, b1, the high half a2, b2, a3, b3.
        const __m128 x = _mm_load_ps (a), y = _mm_load_ps (b);
        return high ? _mm_unpackhi_ps (x, y) : _mm_unpacklo_ps (x, y);
    }
}

struct RackReverbPair::Modulation
{
    // Lanes 0 and 1 hold a's and b's value. The other lanes are leftovers, s1 carrying s2 there,
    // so users must take the lower pair.
    __m128 s1, s2, s3, random;
};

RackReverbPair::Constants RackReverbPair::constantsFor (RackReverbEngine& a, RackReverbEngine& b) noexcept
{
    using namespace reverbPairLanes;
    // Snapshot of two settled frames: both must be valid, and the result is stale once either
    // frame is made again, which processStereo() checks through frameGeneration.
    const auto& fa = a.settledFrame;
    const auto& fb = b.settledFrame;
    const auto& ca = a.coeffs;
    const auto& cb = b.coeffs;
    const auto& ga = ca.earlyGain;
    const auto& gb = cb.earlyGain;
    const auto pairOf = [&] (float RackReverbEngine::ControlFrame::* field) { return both (fa.*field, fb.*field); };
    const auto twiceOf = [&] (float RackReverbEngine::ControlFrame::* field) { return twice (fa.*field, fb.*field); };
    const auto early = [] (float l0, float l1, float r0, float r1) { return _mm_setr_ps (l0, l1, r0, r1); };

    Constants k;
    // One four-lane read serves two stages: lanes 0 and 1 are the first stage of a and b, lanes 2
    // and 3 the second. The groupings below must match the delays that processSample() passes and
    // the half it hands to a stage.
    const auto reads = [] (const auto& a0, const auto& b0, const auto& a1, const auto& b1)
    {
        return vyxdsp::reverb::LaneReads::of ({ a0.readSource(), b0.readSource(), a1.readSource(), b1.readSource() });
    };
    const auto delays = [] (const ReverbAllpass& x, const ReverbAllpass& y) { return both (x.getBoundedDelay(), y.getBoundedDelay()); };
    k.inputReads = reads (a.inputAllpass[0], b.inputAllpass[0], a.inputAllpass[1], b.inputAllpass[1]);
    k.inputAndCrossReads = reads (a.inputAllpass[2], b.inputAllpass[2], a.crossAllpass, b.crossAllpass);
    k.tankReads = reads (a.tankAllpass[0], b.tankAllpass[0], a.tankAllpass[1], b.tankAllpass[1]);
    k.tankAndTailReads = reads (a.tankAllpass[2], b.tankAllpass[2], a.tailAllpass[0], b.tailAllpass[0]);
    k.tailAndSideReads = reads (a.tailAllpass[1], b.tailAllpass[1], a.sideAllpass[0], b.sideAllpass[0]);
    k.sideReads = reads (a.sideAllpass[1], b.sideAllpass[1], a.sideAllpass[2], b.sideAllpass[2]);
    k.loopAndTailReads = reads (a.tankLine, b.tankLine, a.tailLine, b.tailLine);
    k.tailTapReads = reads (a.tailLine, b.tailLine, a.tailLine, b.tailLine);
    const __m128 input2 = delays (a.inputAllpass[1], b.inputAllpass[1]);
    k.inputDelays = _mm_movelh_ps (delays (a.inputAllpass[0], b.inputAllpass[0]), input2);
    k.inputDelay3 = delays (a.inputAllpass[2], b.inputAllpass[2]);
    k.tankDelay2 = delays (a.tankAllpass[1], b.tankAllpass[1]);
    k.sideDelay1 = delays (a.sideAllpass[0], b.sideAllpass[0]);
    k.sideDelay3 = delays (a.sideAllpass[2], b.sideAllpass[2]);
    // The tank's loop tap shares a read with the tail line's first tap, the one that feeds back.
    // The other two tail taps form their own read because they come after the tail write.
    k.loopAndTailDelays = _mm_setr_ps (fa.loopTap, fb.loopTap, fa.tailTap[0], fb.tailTap[0]);
    k.tailTapDelays = _mm_setr_ps (fa.tailTap[1], fb.tailTap[1], fa.tailTap[2], fb.tailTap[2]);

    k.lfoRate = twice (fa.lfoRate, fb.lfoRate);
    k.inverseRate = twice (a.inverseRate, b.inverseRate);
    k.inputGain = pairOf (&RackReverbEngine::ControlFrame::inputGain);
    k.inputLowpass = pairOf (&RackReverbEngine::ControlFrame::inputLowpass);
    for (size_t i = 0; i < 3; ++i)
        k.inputApG[i] = both (fa.inputApG[i], fb.inputApG[i]);

    // eL = trim (E2 l2 + E1 .55 G0 + E3 .6 G2 + E4 G3 + E5 G4), eR = trim (E3 G2 + E2 r2 - E4 c4 + E1 .42 G1 + E5 .85 G4);
    // a product with a scale of 1 and a negated gain give the same values as the terms alone and the difference.
    k.earlyGain[0] = early (fa.earlyLeft2, fb.earlyLeft2, ga[2], gb[2]);
    k.earlyGain[1] = early (ga[0], gb[0], fa.earlyRight2, fb.earlyRight2);
    k.earlyGain[2] = early (ga[2], gb[2], -fa.earlyCross4, -fb.earlyCross4);
    k.earlyGain[3] = early (ga[3], gb[3], ga[1], gb[1]);
    k.earlyGain[4] = early (ga[4], gb[4], ga[4], gb[4]);
    k.earlyScale[0] = all (1.0f);
    k.earlyScale[1] = early (0.55f, 0.55f, 1.0f, 1.0f);
    k.earlyScale[2] = early (0.6f, 0.6f, 1.0f, 1.0f);
    k.earlyScale[3] = early (1.0f, 1.0f, 0.42f, 0.42f);
    k.earlyScale[4] = early (1.0f, 1.0f, 0.85f, 0.85f);
    k.earlyTrim = twiceOf (&RackReverbEngine::ControlFrame::earlyTrimGain);
    k.crossCoefficient = both (a.crossAllpass.getCoefficient(), b.crossAllpass.getCoefficient());
    k.crossDepth = both (ca.crossApModDepth, cb.crossApModDepth);
    k.crossDelays = ReverbAllpass::pairDelays (a.crossAllpass, b.crossAllpass);

    const ReverbAllpassChain* const chains[4] { &a.chainL, &b.chainL, &a.chainR, &b.chainR };
    const ReverbDiffuserBank* const diffusers[4] { &a.diffuserL, &b.diffuserL, &a.diffuserR, &b.diffuserR };
    k.chains = ReverbAllpassChain::quadGains (chains);
    k.diffusers = ReverbDiffuserBank::quadGains (diffusers);

    for (size_t i = 0; i < 3; ++i)
        k.shortGain[i] = both (ca.shortTapGain[i], cb.shortTapGain[i]);
    k.sign1 = both (a.lines.signs[1], b.lines.signs[1]);
    k.sign2 = both (a.lines.signs[2], b.lines.signs[2]);
    k.sign3 = both (a.lines.signs[3], b.lines.signs[3]);
    k.mixLoop = pairOf (&RackReverbEngine::ControlFrame::tankMixLoop);
    k.mixRest = pairOf (&RackReverbEngine::ControlFrame::tankMixRest);
    k.lowpass1 = pairOf (&RackReverbEngine::ControlFrame::tankLowpass1);
    k.lowpass2 = pairOf (&RackReverbEngine::ControlFrame::tankLowpass2);
    k.lowBand = pairOf (&RackReverbEngine::ControlFrame::lowBand);
    k.highBand = pairOf (&RackReverbEngine::ControlFrame::highBand);
    k.injection = pairOf (&RackReverbEngine::ControlFrame::injection);
    k.modDepth = pairOf (&RackReverbEngine::ControlFrame::modDepth);
    k.tankDepth1 = both (ca.tankApModDepth1, cb.tankApModDepth1);
    k.tankDepth3 = both (ca.tankApModDepth3, cb.tankApModDepth3);
    for (size_t i = 0; i < 3; ++i)
        k.tankApG[i] = both (fa.tankApG[i], fb.tankApG[i]);
    k.tankDelays1 = ReverbAllpass::pairDelays (a.tankAllpass[0], b.tankAllpass[0]);
    k.tankDelays3 = ReverbAllpass::pairDelays (a.tankAllpass[2], b.tankAllpass[2]);

    k.tailLowpass = both (ca.tailLowpass, cb.tailLowpass);
    k.tailFeedback = pairOf (&RackReverbEngine::ControlFrame::tailFeedback);
    k.tailSend = pairOf (&RackReverbEngine::ControlFrame::tailSend);
    k.tailDepth1 = both (ca.tailApModDepth, cb.tailApModDepth);
    k.tailDepth2 = both (0.75f * ca.tailApModDepth, 0.75f * cb.tailApModDepth);
    for (size_t i = 0; i < 2; ++i)
        k.tailApG[i] = both (fa.tailApG[i], fb.tailApG[i]);
    k.tailDelays1 = ReverbAllpass::pairDelays (a.tailAllpass[0], b.tailAllpass[0]);
    k.tailDelays2 = ReverbAllpass::pairDelays (a.tailAllpass[1], b.tailAllpass[1]);

    k.tailLevel = pairOf (&RackReverbEngine::ControlFrame::tailLevel);
    k.tailSide = pairOf (&RackReverbEngine::ControlFrame::tailSide);
    k.shapeSide = pairOf (&RackReverbEngine::ControlFrame::shapeSide);
    k.sideTapLevel = pairOf (&RackReverbEngine::ControlFrame::sideTapLevel);
    k.diffuserLevel = both (ca.diffuserLevel, cb.diffuserLevel);
    k.diffuserSide = pairOf (&RackReverbEngine::ControlFrame::diffuserSide);
    k.earlyMid = pairOf (&RackReverbEngine::ControlFrame::earlyMid);
    k.earlySide = pairOf (&RackReverbEngine::ControlFrame::earlySide);
    k.sideApG0 = pairOf (&RackReverbEngine::ControlFrame::sideApG0);
    k.sideApG2 = pairOf (&RackReverbEngine::ControlFrame::sideApG2);
    k.sideCoefficient1 = both (a.sideAllpass[1].getCoefficient(), b.sideAllpass[1].getCoefficient());
    k.sideDepth = both (ca.sideApModDepth, cb.sideApModDepth);
    k.sideDelays1 = ReverbAllpass::pairDelays (a.sideAllpass[1], b.sideAllpass[1]);
    k.shape = pairOf (&RackReverbEngine::ControlFrame::shape);
    k.sideLowpass = both (ca.sideLowpass, cb.sideLowpass);
    k.directMid = pairOf (&RackReverbEngine::ControlFrame::directMid);
    k.directSide = pairOf (&RackReverbEngine::ControlFrame::directSide);
    k.sideToneMix = pairOf (&RackReverbEngine::ControlFrame::sideToneMix);
    k.sideToneRest = pairOf (&RackReverbEngine::ControlFrame::sideToneRest);

    k.widthSame = twiceOf (&RackReverbEngine::ControlFrame::widthSame);
    k.widthCross = twiceOf (&RackReverbEngine::ControlFrame::widthCross);
    k.outToneRest = twiceOf (&RackReverbEngine::ControlFrame::outToneRest);
    k.outToneMix = twiceOf (&RackReverbEngine::ControlFrame::outToneMix);
    k.outLowpass = twice (ca.outLowpass, cb.outLowpass);
    k.highPass = twice (ca.highPass, cb.highPass);
    k.presenceGain = twiceOf (&RackReverbEngine::ControlFrame::presenceGain);
    k.outputGain = twiceOf (&RackReverbEngine::ControlFrame::outputGain);
    k.wet = twiceOf (&RackReverbEngine::ControlFrame::wet);
    k.dry = twiceOf (&RackReverbEngine::ControlFrame::dry);
    return k;
}

//==================================================================================================
[[gnu::always_inline]] inline RackReverbPair::Modulation RackReverbPair::advanceModulation (RackReverbEngine& a, RackReverbEngine& b,
                                                                                            const Constants& k) noexcept
{
    using namespace reverbPairLanes;
    // Counting comes first, so a target drawn at the end of a period already pulls the drift in
    // this sample.
    a.countRandomPeriod();
    b.countRandomPeriod();

    __m128 random = both (a.randomValue, b.randomValue);
    // Moves 0.00025 of the remaining distance a sample. Over a period of 4851 samples that closes
    // about 70 percent of the gap, so a new target arrives before the old one is reached.
    random = add (random, mul (sub (both (a.randomTarget, b.randomTarget), random), 0.00025f));
    splitLanes (random, a.randomValue, b.randomValue);

    // Both engines' two phases: (0.07 + 0.78 rate) / rate for the first, (0.11 + 1.1 rate) / rate for the second.
    __m128 phase = _mm_setr_ps (a.lfoPhase1, b.lfoPhase1, a.lfoPhase2, b.lfoPhase2);
    // Turns per sample. An lfoRate of 0.23 gives 0.07 + 0.1794 = 0.2494 and 0.11 + 0.253 = 0.363
    // turns per second, so the two phases drift apart.
    const __m128 step = mul (add (_mm_setr_ps (0.07f, 0.07f, 0.11f, 0.11f), mul (_mm_setr_ps (0.78f, 0.78f, 1.1f, 1.1f), k.lfoRate)),
                             k.inverseRate);
    phase = add (phase, step);
    // One subtraction returns the phase to [0, 1) as long as a step is below one turn; the mask
    // turns the 1 into 0 where no wrap is due.
    phase = sub (phase, _mm_and_ps (_mm_cmpge_ps (phase, all (1.0f)), all (1.0f)));   // x - 0 is x
    alignas (16) float p[4];
    _mm_store_ps (p, phase);
    a.lfoPhase1 = p[0];
    b.lfoPhase1 = p[1];
    a.lfoPhase2 = p[2];
    b.lfoPhase2 = p[3];

    // s1 from the first phase alone: adding -0 leaves every value as it is.
    const __m128 turns = mul (rackmaths::twoPiF, phase);
    // Lanes 2 and 3, the second phase, get 0.65 of the drift added before the sine, so both sines
    // cost one evaluation.
    const __m128 s12 = modulationSineLanes (add (turns, _mm_movelh_ps (all (-0.0f), mul (0.65f, random))));
    const __m128 s2 = upper (s12);
    const __m128 s3 = modulationSineLanes (add (add (turns, mul (0.37f, s2)), all (0.31f)));
    return { s12, s2, s3, random };
}

// Steps both engines by one sample in place. Straight may be true only while neither engine has a
// write index about to wrap; processStereo() keeps to that through the step counts.
template <bool Straight>
[[gnu::always_inline]] inline void RackReverbPair::processSample (RackReverbEngine& a, RackReverbEngine& b, const Constants& k,
                                                                  float& aLeft, float& aRight, float& bLeft, float& bRight) noexcept
{
    using namespace reverbPairLanes;
    const auto& fa = a.settledFrame;
    const auto& fb = b.settledFrame;
    const __m128 in = _mm_setr_ps (aLeft, bLeft, aRight, bRight);

    const auto mod = advanceModulation (a, b, k);

    // Every allpass read first, the modulated ones at this sample's delays.
    const auto modulated = [] (const ReverbAllpass::PairDelays& d, __m128 m, __m128 depth)
    {
        return ReverbAllpass::modulatedDelayPair (d, m, depth);
    };
    // These reads see the buffers as the last sample left them. Their results are split below: the
    // lower pair goes to one stage, and upper() gives the other.
    const __m128 inputRead = k.inputReads.read (k.inputDelays);
    const __m128 inputAndCrossRead = k.inputAndCrossReads.read (
        _mm_movelh_ps (k.inputDelay3, modulated (k.crossDelays, mod.s3, k.crossDepth)));
    const __m128 tankRead = k.tankReads.read (
        _mm_movelh_ps (modulated (k.tankDelays1, mul (add (mod.s1, mul (0.18f, mod.random)), k.modDepth), k.tankDepth1), k.tankDelay2));
    const __m128 tankAndTailRead = k.tankAndTailReads.read (
        _mm_movelh_ps (modulated (k.tankDelays3, mul (sub (mul (0.63f, mod.s2), mul (0.11f, mod.random)), k.modDepth), k.tankDepth3),
                       modulated (k.tailDelays1, mul (0.17f, mod.s1), k.tailDepth1)));
    const __m128 tailAndSideRead = k.tailAndSideReads.read (
        _mm_movelh_ps (modulated (k.tailDelays2, mul (0.11f, mod.s2), k.tailDepth2), k.sideDelay1));
    const __m128 sideRead = k.sideReads.read (
        _mm_movelh_ps (modulated (k.sideDelays1, mul (mul (mod.s3, k.modDepth), 0.22f), k.sideDepth), k.sideDelay3));
    const __m128 loopAndTailRead = k.loopAndTailReads.read (k.loopAndTailDelays);

    // ---- input network
    const __m128 v = mul (DcBlocker::processPair (a.inputDc, b.inputDc, mul (add (in, upper (in)), 0.5f)), k.inputGain);
    float va, vb;
    splitLanes (v, va, vb);
    a.predelayBuffer.write<Straight> (va);
    a.earlyBuffer.write<Straight> (va);
    b.predelayBuffer.write<Straight> (vb);
    b.earlyBuffer.write<Straight> (vb);

    // The write above comes first. A predelay of half a sample or less skips the buffer and takes
    // the new value itself; a NaN fails the test and does the same.
    const float delayedA = fa.predelay > 0.5f ? a.predelayBuffer.readRounded (fa.predelay) : va;
    const float delayedB = fb.predelay > 0.5f ? b.predelayBuffer.readRounded (fb.predelay) : vb;
    float* const inputLowpass[2] { &a.inputLowpassState, &b.inputLowpassState };
    __m128 D = guardedLowpassLanes (inputLowpass, both (delayedA, delayedB), k.inputLowpass);
    D = ReverbAllpass::runPair<Straight, true> (a.inputAllpass[0], b.inputAllpass[0], D, inputRead, k.inputApG[0]);
    D = ReverbAllpass::runPair<Straight, true> (a.inputAllpass[1], b.inputAllpass[1], D, upper (inputRead), k.inputApG[1]);
    D = ReverbAllpass::runPair<Straight, true> (a.inputAllpass[2], b.inputAllpass[2], D, inputAndCrossRead, k.inputApG[2]);

    // ---- early reflections: lanes a's and b's left sum, then their right sums
    alignas (16) float Ea[4], Eb[4];
    a.earlyBuffer.readBounded4 (fa.earlyTap, Ea);
    b.earlyBuffer.readBounded4 (fb.earlyTap, Eb);
    const __m128 E12 = loadPairs (Ea, Eb, false), E34 = loadPairs (Ea, Eb, true);
    // Lane pairs line up with earlyGain: term 0 holds tap 2 for left and tap 3 for right, term 1
    // taps 1 and 2, term 2 taps 3 and 4, term 3 taps 4 and 1, and term 4 tap 5 for both.
    const __m128 terms[5] { _mm_shuffle_ps (E12, E34, _MM_SHUFFLE (1, 0, 3, 2)), E12, E34, _mm_shuffle_ps (E34, E12, _MM_SHUFFLE (1, 0, 3, 2)),
                            twice (a.earlyBuffer.readBounded (fa.earlyTap[4]), b.earlyBuffer.readBounded (fb.earlyTap[4])) };
    __m128 sum = mul (terms[0], k.earlyGain[0]);
    for (size_t t = 1; t < 5; ++t)
        sum = add (sum, mul (mul (terms[t], k.earlyScale[t]), k.earlyGain[t]));
    const __m128 e = mul (k.earlyTrim, sum);

    const __m128 cross = ReverbAllpass::runPair<Straight, false> (a.crossAllpass, b.crossAllpass, mul (sub (e, upper (e)), 0.5f),
                                                                  upper (inputAndCrossRead), k.crossCoefficient);
    // Adds 0.4 of the cross signal to the left and subtracts it from the right: xor with -0 flips
    // the sign in lanes 2 and 3. The cross allpass is fed half the left-right difference, so equal
    // sides send it zero.
    const __m128 crossShift = _mm_xor_ps (mul (0.4f, _mm_movelh_ps (cross, cross)), _mm_setr_ps (0.0f, 0.0f, -0.0f, -0.0f));
    ReverbAllpassChain* const chains[4] { &a.chainL, &b.chainL, &a.chainR, &b.chainR };
    const __m128 early = mul (ReverbAllpassChain::processQuad<Straight> (chains, k.chains, add (e, crossShift)), 0.8f);
    const __m128 EL = early, ER = upper (early);

    // ---- tank (its taps read before this sample's write)
    alignas (16) float Aa[4], Ab[4], Ba[4], Bb[4];
    a.tankLine.readBounded4 (fa.tankTap, Aa);
    b.tankLine.readBounded4 (fb.tankTap, Ab);
    a.tankLine.readBounded4 (fa.tankTap + 4, Ba);
    b.tankLine.readBounded4 (fb.tankTap + 4, Bb);
    const __m128 b56 = loadPairs (Ba, Bb, false), b78 = loadPairs (Ba, Bb, true);
    const __m128 b5 = b56, b6 = upper (b56), b7 = b78, b8 = upper (b78);

    const __m128 p7 = mul (mul (b7, k.sign1), k.shortGain[2]);
    const __m128 n = mul (p7, k.shortGain[1]);
    const __m128 o = mul (b5, k.shortGain[0]);
    const __m128 p8 = mul (b8, k.sign2);
    // Scaled sum and difference pairs: Q and Zt come from b6 and p8, Yt and Xt from o and n. With
    // o = 1 and n = 0 both Xt and Yt are 0.7071, so the energy stays 1.
    const __m128 Q = mul (add (b6, p8), rootHalf);
    const __m128 Xt = mul (sub (o, n), rootHalf);
    const __m128 Yt = mul (add (n, o), rootHalf);
    const __m128 Zt = mul (sub (b6, p8), rootHalf);
    const __m128 V = add (mul (add (mul (0.3f, Q), mul (mul (add (b5, p7), rootHalf), 0.7f)), k.mixLoop), mul (loopAndTailRead, k.mixRest));

    float* const tankLowpass1[2] { &a.tankLowpass1State, &b.tankLowpass1State };
    float* const tankLowpass2[2] { &a.tankLowpass2State, &b.tankLowpass2State };
    const __m128 lp1 = guardedLowpassLanes (tankLowpass1, V, k.lowpass1);
    const __m128 lp2 = guardedLowpassLanes (tankLowpass2, lp1, k.lowpass2);
    // Two filters in series split the loop into bands: lp2 is the low band, lp1 - lp2 the high
    // one. Equal gains g would give g * lp1. The clip bounds what recirculates before new input is
    // added.
    const __m128 t = softClipLanes<0x3> (add (mul (lp2, k.lowBand), mul (k.highBand, sub (lp1, lp2))));

    __m128 u = softClipLanes<0x3> (add (t, mul (k.injection, D)));
    u = ReverbAllpass::runPair<Straight, true> (a.tankAllpass[0], b.tankAllpass[0], u, tankRead, k.tankApG[0]);
    u = ReverbAllpass::runPair<Straight, true> (a.tankAllpass[1], b.tankAllpass[1], u, upper (tankRead), k.tankApG[1]);
    u = ReverbAllpass::runPair<Straight, true> (a.tankAllpass[2], b.tankAllpass[2], u, tankAndTailRead, k.tankApG[2]);
    // A small offset would circulate with the signal and could build up, so the DC blocker sits
    // inside the loop, after the last clip.
    const __m128 w = DcBlocker::processPair (a.tankDc, b.tankDc, softClipLanes<0x3> (u));
    // Comes after the tap reads above; writing earlier would change the sample that a given tap
    // delay lands on. w also feeds the tail line in this same sample.
    a.tankLine.write<Straight> (_mm_cvtss_f32 (w));
    b.tankLine.write<Straight> (secondLane (w));

    // ---- tail line
    float* const tailLowpass[2] { &a.tailLowpassState, &b.tailLowpassState };
    // max (-8, H1) in this operand order is std::max (H1, -8.0f), a NaN passing through.
    const __m128 hl = guardedLowpassLanes (tailLowpass, _mm_max_ps (all (-8.0f), upper (loopAndTailRead)), k.tailLowpass);
    // The tail recirculates its own first tap through the lowpass and tailFeedback, and takes in
    // the tank's newest value times tailSend. Nothing from it returns to the tank.
    __m128 g = softClipLanes<0x3> (add (mul (hl, k.tailFeedback), mul (w, k.tailSend)));
    g = ReverbAllpass::runPair<Straight, true> (a.tailAllpass[0], b.tailAllpass[0], g, upper (tankAndTailRead), k.tailApG[0]);
    g = ReverbAllpass::runPair<Straight, true> (a.tailAllpass[1], b.tailAllpass[1], g, tailAndSideRead, k.tailApG[1]);
    const __m128 tailIn = DcBlocker::processPair (a.tailDc, b.tailDc, softClipLanes<0x3> (g));
    a.tailLine.write<Straight> (_mm_cvtss_f32 (tailIn));
    b.tailLine.write<Straight> (secondLane (tailIn));

    // Read after this sample's write, unlike the feedback tap above. Moving it before the write
    // would shift both taps by a sample.
    const __m128 tailTaps = k.tailTapReads.read (k.tailTapDelays);
    const __m128 H2 = tailTaps, H3 = upper (tailTaps);
    const __m128 Hm = add (mul (0.38f, H3), mul (0.62f, H2));
    const __m128 Hs = mul (sub (H2, mul (H3, k.sign3)), 0.5f);

    // ---- mid and side
    const __m128 A12 = loadPairs (Aa, Ab, false), A34 = loadPairs (Aa, Ab, true);
    const __m128 A1 = A12, A2 = upper (A12), A3 = A34, A4 = upper (A34);
    // Taps 1 to 4 enter mid as sums and side as differences, so content equal in A3 and A4, or in
    // A1 and A2, reaches mid and cancels in the side.
    const __m128 M0 = add (add (add (mul (add (A3, A4), 0.16263457f), mul (add (A2, A1), 0.33941123f)), mul (Yt, 0.17f)), mul (Q, 0.12f));
    const __m128 S0 = add (add (add (mul (sub (A3, A4), 0.15556349f), mul (sub (A1, A2), 0.36769551f)),
                                mul (k.sideTapLevel, add (mul (Zt, 0.34f), mul (Xt, 0.5f)))),
                           mul (Zt, k.shapeSide));

    ReverbDiffuserBank* const diffusers[4] { &a.diffuserL, &b.diffuserL, &a.diffuserR, &b.diffuserR };
    const __m128 diffused = ReverbDiffuserBank::processQuad<Straight> (diffusers, k.diffusers, _mm_movelh_ps (D, D));
    const __m128 bL = diffused, bR = upper (diffused);

    const __m128 mid = add (add (add (M0, mul (mul (add (bL, bR), 0.5f), k.diffuserLevel)), mul (k.earlyMid, add (EL, ER))),
                            mul (Hm, k.tailLevel));
    const __m128 sideIn = add (add (add (S0, mul (mul (sub (bL, bR), 0.5f), k.diffuserSide)), mul (sub (EL, ER), k.earlySide)),
                               mul (Hs, k.tailSide));

    const __m128 S1 = ReverbAllpass::runPair<Straight, false> (a.sideAllpass[0], b.sideAllpass[0], sideIn, upper (tailAndSideRead),
                                                               k.sideApG0);
    const __m128 sa = ReverbAllpass::runPair<Straight, true> (a.sideAllpass[1], b.sideAllpass[1], S1, sideRead, k.sideCoefficient1);
    const __m128 sb = ReverbAllpass::runPair<Straight, false> (a.sideAllpass[2], b.sideAllpass[2], add (mul (0.26f, sa), mul (0.74f, S1)),
                                                               upper (sideRead), k.sideApG2);
    // Reduces to S1 + shape * 0.32 * (sb - S1): shape 0 leaves S1 and shape 1 gives 0.32 sb + 0.68
    // S1. The allpasses run at any shape, so their buffers stay current.
    const __m128 side = add (S1, mul (k.shape, sub (add (mul (0.32f, sb), mul (0.68f, S1)), S1)));
    float* const sideLowpass[2] { &a.sideLowpassState, &b.sideLowpassState };
    const __m128 sideLP = guardedLowpassLanes (sideLowpass, side, k.sideLowpass);

    const __m128 M = add (mid, mul (Yt, k.directMid));
    const __m128 S = add (add (mul (sideLP, k.sideToneMix), mul (side, k.sideToneRest)), mul (Xt, k.directSide));
    const __m128 sum2 = add (M, S), difference = sub (M, S);
    // sum2 is left, difference is right. The outputs carry mid times widthSame + widthCross and
    // side times widthSame - widthCross: with 1.2 and -0.2 mid keeps a gain of 1 and side gets
    // 1.4.
    const __m128 VLR = add (mul (k.widthSame, _mm_movelh_ps (sum2, difference)), mul (k.widthCross, _mm_movelh_ps (difference, sum2)));

    // ---- tone, presence, output: four lanes
    float* const outLowpass[4] { &a.outLowpassState[0], &b.outLowpassState[0], &a.outLowpassState[1], &b.outLowpassState[1] };
    float* const highPass[4] { &a.highPassState[0], &b.highPassState[0], &a.highPassState[1], &b.highPassState[1] };
    const __m128 W = add (mul (VLR, k.outToneRest), mul (guardedLowpassLanes (outLowpass, VLR, k.outLowpass), k.outToneMix));
    // The highPass states belong to a lowpass: W minus its lowpassed self is the upper band, and
    // presenceGain sets how much of it is added.
    const __m128 Y = add (W, mul (sub (W, guardedLowpassLanes (highPass, W, k.highPass)), k.presenceGain));

    // Clearing the sign bit gives the magnitude. Infinity exceeds the largest float and a NaN
    // compares false, so the mask zeroes such lanes below and the wet part goes silent.
    const __m128 finite = _mm_cmple_ps (_mm_andnot_ps (all (-0.0f), Y), all (std::numeric_limits<float>::max()));
    const __m128 x = _mm_min_ps (all (8.0f), _mm_max_ps (all (-8.0f), Y));
    const __m128 shaped = _mm_and_ps (finite, _mm_movelh_ps (vyxdsp::lanes::fastTanh (x), vyxdsp::lanes::fastTanh (upper (x))));
    // Dry uses the input saved at the top, as the channels are overwritten in place. outputGain
    // scales the wet part alone.
    const __m128 out = add (mul (k.outputGain, mul (shaped, k.wet)), mul (k.dry, in));

    alignas (16) float y[4];
    _mm_store_ps (y, out);
    aLeft = y[0];
    bLeft = y[1];
    aRight = y[2];
    bRight = y[3];
}
#endif

//==================================================================================================
bool RackReverbPair::runsTogether (const RackReverbEngine& a, const RackReverbEngine& b) noexcept
{
   #if VYX_REVERB_SSE
    // Settled controls: every sample of the block reads the cached frames, so the lanes' constants hold.
    if (! (a.stereoFrameValid && b.stereoFrameValid))
        return false;
    const ReverbAllpassChain* const chains[4] { &a.chainL, &b.chainL, &a.chainR, &b.chainR };
    const ReverbDiffuserBank* const diffusers[4] { &a.diffuserL, &b.diffuserL, &a.diffuserR, &b.diffuserR };
    // A settled frame is not enough: the four chains and the four banks must also report gains
    // that are ready for a shared pass.
    return ReverbAllpassChain::quadGains (chains).ready && ReverbDiffuserBank::quadGains (diffusers).ready;
   #else
    juce::ignoreUnused (a, b);
    return false;
   #endif
}

void RackReverbPair::processStereo (RackReverbEngine& a, float* aLeft, float* aRight,
                                    RackReverbEngine& b, float* bLeft, float* bRight, int numSamples) noexcept
{
   #if VYX_REVERB_SSE
    // The same engine on both sides would be stepped twice a sample, so it is ruled out, as are
    // null channels and empty blocks; these go to the separate calls at the end.
    const bool settled = numSamples > 0 && aLeft != nullptr && aRight != nullptr && bLeft != nullptr && bRight != nullptr
                         && &a != &b && a.stereoFrameValid && b.stereoFrameValid;

    // The constants hold until either engine's settled frame is made again.
    if (settled && (&a != constantsOf[0] || &b != constantsOf[1] || a.frameGeneration != generations[0]
                    || b.frameGeneration != generations[1]))
    {
        // Addresses are checked as well as generations, since two engines can have the same count.
        constants = constantsFor (a, b);
        constantsOf[0] = &a;
        constantsOf[1] = &b;
        generations[0] = a.frameGeneration;
        generations[1] = b.frameGeneration;
    }

    if (settled && constants.chains.ready && constants.diffusers.ready)
    {
        const vyxdsp::ScopedFlushDenormals noDenormals;
        const auto& k = constants;
        a.monoFrameValid = b.monoFrameValid = false;
        // Must drop once samples are processed: with the flag still set, reset() would skip its
        // clearing and the old tail would sound on.
        a.audioMemorySilent = b.audioMemorySilent = false;

        // As runStretches, with the stretches both engines run without a wrap-around, in one loop:
        // the lanes' constants are then set up once a block rather than once a stretch.
        const auto stretchEnd = [&] (int from) { return std::min (numSamples, from + std::min (a.straightStepsLeft(), b.straightStepsLeft())); };
        // Example with 512 samples, 100 straight steps left in a and 300 in b: samples 0 to 99 run
        // straight, sample 100 takes the wrapping path, and the next stretch starts at 101.
        int from = 0, end = stretchEnd (0);
        for (int i = 0; i < numSamples; ++i)
        {
            if (i < end)
            {
                processSample<true> (a, b, k, aLeft[i], aRight[i], bLeft[i], bRight[i]);
                continue;
            }

            // The finished stretch is booked before the wrapping sample. In the example a goes to
            // 0 and countWrapStep() marks its count unknown, while b goes to 200 and then 199.
            a.countStraightSteps (end - from);
            b.countStraightSteps (end - from);
            processSample<false> (a, b, k, aLeft[i], aRight[i], bLeft[i], bRight[i]);
            a.countWrapStep();
            b.countWrapStep();
            from = i + 1;
            if (from < numSamples)
                end = stretchEnd (from);
        }
        // A last stretch that runs to the block's end did not meet the branch above, so its steps
        // are booked here; in the example, 411 if the second stretch reaches 512.
        if (from < numSamples)
        {
            a.countStraightSteps (numSamples - from);
            b.countStraightSteps (numSamples - from);
        }
        return;
    }
   #endif
    // Also the path while controls glide: a mapping clears the frame flags, so the engines run
    // separately until both frames are settled again.
    a.processStereo (aLeft, aRight, numSamples);
    b.processStereo (bLeft, bRight, numSamples);
}
