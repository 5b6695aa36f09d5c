/*
 * Renders the reverb in place, one sample at a time, with a stereo path and a cheaper mono path
 * over the same delay lines and filter states. Each path first passes through runInChunks, which
 * picks between one settled set of control values and stepping the smoothers per sample, then
 * through runStretches, which splits the samples where a buffer wraps. Inside a sample the
 * modulation advances first, the input network diffuses the signal, the tank loop takes it in, and
 * the tank's output feeds the tail line. Early reflections, line taps and diffusers are then
 * summed, toned and limited into the wet signal. The order of reads and writes on each line sets
 * its effective delay, so moving a step changes the sound.
 */
#include "RackReverbEngine.h"
#include "RackRamp.h"
#include "engine/ScopedFlushDenormals.h"
#include "../DspHelpers.h"

#include <cmath>
#include <limits>

using namespace vyxdsp::reverb;

namespace
{
    using rackmaths::twoPiF;
    constexpr float rootHalf = 0.70710677f;

    // Wraps a phase to its fractional part: 2.25 gives 0.25, and -0.25 gives -0.25 - (-1) = 0.75.
    float fractionOf (float phase) noexcept
    {
        // A NaN or infinite phase counts as 0, because the caller turns the result into an
        // integer.
        if (! std::isfinite (phase))
            return 0.0f;
        const float f = phase - std::floor (phase);
        return f < 0.0f ? f + 1.0f : f;
    }

    // The tap hash with a salt, so the modulation does not repeat the line factors.
    float saltedUnit (std::uint32_t n) noexcept
    {
        // The shifts and multiplies run on unsigned 32-bit values, where overflow wraps by
        // definition, so the same n gives the same result on every platform.
        std::uint32_t x = n ^ (n >> 16) ^ 0x91F3u;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        // Keeps 24 bits, as many as a float holds exactly, so the result lies in [0, 1) and can't
        // round up to 1.
        return (float) (x & 0xFFFFFFu) * (1.0f / 16777216.0f);
    }

    /** sin (x) for the modulation's arguments (about -1..8): the argument folded into [-pi/2, pi/2],
        then the series to x^13. Within 1.4e-7 of the true sine (two float steps at 1), at a
        fraction of the library call's cost, three times a sample. */
    float modulationSine (float x) noexcept
    {
        // pi and 2 pi each as a float and its remainder, so the folds lose no accuracy.
        constexpr float pi = 3.14159274f, piRest = -8.74227766e-8f;
        // The full turn comes off before the half-turn folds, which expect x within [-pi, pi]. For
        // example, 7 becomes 7 - 2 pi = 0.717 and needs no more, while 2.5 is mirrored to pi - 2.5
        // = 0.642, which has the same sine. Only one turn is removed, so arguments beyond 3 pi in
        // size would come out wrong.
        constexpr float fullTurn = 6.28318548f, fullTurnRest = -1.74845553e-7f;
        if (x > pi)  x = (x - fullTurn) - fullTurnRest;
        if (x < -pi) x = (x + fullTurn) + fullTurnRest;
        if (x > 0.5f * pi)  x = (pi - x) + piRest;
        if (x < -0.5f * pi) x = (-pi - x) - piRest;

        const float x2 = x * x;
        return x + (x * x2) * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f
                    + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f + x2 * (1.0f / 6227020800.0f))))));
    }

    // The upper bound stays below 1 so that some smoothing is left: with scale 1 a tone of 0.5
    // gives 0.93, while a tone of 1 would give 1.16 and is held at 0.995.
    float inputLowpassCoefficient (float inputTone, float scale) noexcept
    {
        return std::clamp ((0.7f + 0.46f * inputTone) * scale, 0.2f, 0.995f);
    }

    /** The tank's nine-tap mix, shared by stereo and mono. */
    struct TankMix
    {
        float Q, Xt, Yt, Zt, V;
    };

    // Combines the four short taps with the long loop tap. V is what goes back round the loop,
    // while Q, Xt, Yt and Zt are sums and differences for the output. Scaling each sum and
    // difference by rootHalf keeps the energy of the pair it came from.
    TankMix mixTank (float loopTapOut, float b5, float b6, float b7, float b8,
                     const std::array<float, 3>& shortGain, float sign1, float sign2, float fRoot, float fRest) noexcept
    {
        // The signs are applied to b7 and b8 before the sums, so flipping a line sign trades sum
        // for difference: with sign2 at -1, Q and Zt swap values.
        const float p7 = b7 * sign1 * shortGain[2];
        const float n = p7 * shortGain[1];
        const float o = b5 * shortGain[0];
        const float p8 = b8 * sign2;

        TankMix m;
        m.Q = (b6 + p8) * rootHalf;
        m.Xt = (o - n) * rootHalf;
        m.Yt = (n + o) * rootHalf;
        m.Zt = (b6 - p8) * rootHalf;

        // fRoot already carries one factor of rootHalf (see finishFrame), which scales the short
        // taps' share once more against the loop tap.
        m.V = (0.3f * m.Q + (b5 + p7) * rootHalf * 0.7f) * fRoot + loopTapOut * fRest;
        return m;
    }

    // Scalar form of the output stage, used for mono and for builds without SSE. A wet value that
    // isn't finite becomes 0, so the dry signal still comes through.
    [[gnu::always_inline]] inline float outputSample (float y, float gain, float wet, float dry, float in) noexcept
    {
        const float shaped = std::isfinite (y) ? vyxdsp::fastTanh (std::clamp (y, -8.0f, 8.0f)) : 0.0f;
        return gain * (shaped * wet) + dry * in;
    }

   #if VYX_REVERB_SSE
    /** outputSample for both channels (y holds left and right), the two tanh in one register: every
        lane takes fastTanh's steps in double in the same order, so the samples are the same. */
    [[gnu::always_inline]] inline void outputPair (__m128 y, float gain, float wet, float dry, float& left, float& right) noexcept
    {
        const __m128 signMask = _mm_set1_ps (-0.0f);
        // The comparison is false for infinity and for NaN, so those lanes get an all-zero mask. A
        // NaN passes through the min and max below and is removed when the mask is applied at the
        // end.
        const __m128 finite = _mm_cmple_ps (_mm_andnot_ps (signMask, y), _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 x = _mm_min_ps (_mm_set1_ps (8.0f), _mm_max_ps (_mm_set1_ps (-8.0f), y));

        // fastTanh: |x| <= 8, so its bounds at +-9.1 hold already.
        const __m128d t = _mm_mul_pd (_mm_set1_pd (2.0), _mm_cvtps_pd (x));
        // This is 1.5 * 2^52. Adding it to a small double pushes the fraction out of the mantissa,
        // which rounds to the nearest integer and leaves that integer in the low bits. Subtracting
        // it again gives the integer as a double.
        const __m128d roundingShift = _mm_set1_pd (6755399441055744.0);
        // Splits t = 2x into k * ln 2 + r, with r at most about 0.347 in size. For x = 1, t / ln 2
        // is 2.885, so k = 3 and r = 2 - 2.0794 = -0.0794.
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (t, _mm_set1_pd (1.4426950408889634)), roundingShift);
        const __m128d k = _mm_sub_pd (shifted, roundingShift);
        const __m128d r = _mm_sub_pd (t, _mm_mul_pd (k, _mm_set1_pd (0.6931471805599453)));

        // Horner steps from the highest term down. They leave q = (e^r - 1) / r, so r * q gives
        // e^r - 1 without subtracting two numbers close to 1.
        __m128d q = _mm_mul_pd (r, _mm_set1_pd (1.0 / 40320));
        for (const double c : { 1.0 / 5040, 1.0 / 720, 1.0 / 120, 1.0 / 24, 1.0 / 6, 1.0 / 2 })
            q = _mm_mul_pd (r, _mm_add_pd (_mm_set1_pd (c), q));
        q = _mm_add_pd (_mm_set1_pd (1.0), q);

        // Builds 2^k by shifting the integer in the low bits of shifted into the exponent field
        // and adding the exponent bias. Negative k works too, as the shift drops the higher bits.
        // For k = 3 this gives 8.
        const __m128d s = _mm_castsi128_pd (_mm_add_epi64 (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 52),
                                                           _mm_set1_epi64x (0x3ff0000000000000ll)));
        const __m128d su = _mm_mul_pd (s, _mm_mul_pd (r, q));
        const __m128d one = _mm_set1_pd (1.0);
        // With e^t = s + su, this is (e^t - 1) / (e^t + 1), which equals tanh (x). Taking s - 1
        // before adding su keeps small inputs accurate, since s is exactly 1 there. For x = 1 it
        // is (7 - 0.611) / (9 - 0.611) = 0.762.
        const __m128 magnitude = _mm_cvtpd_ps (_mm_div_pd (_mm_add_pd (_mm_sub_pd (s, one), su),
                                                           _mm_add_pd (_mm_add_pd (s, one), su)));
        // The sign is copied from x, so a negative zero stays negative.
        const __m128 tanh = _mm_or_ps (_mm_andnot_ps (signMask, magnitude), _mm_and_ps (signMask, x));
        const __m128 shaped = _mm_and_ps (finite, tanh);

        // left and right still hold the input here. The dry part has to be formed before the two
        // stores below overwrite them.
        const __m128 out = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (gain), _mm_mul_ps (shaped, _mm_set1_ps (wet))),
                                       _mm_mul_ps (_mm_set1_ps (dry), _mm_setr_ps (left, right, 0.0f, 0.0f)));
        left = _mm_cvtss_f32 (out);
        right = secondLane (out);
    }
   #endif
}

//==================================================================================================
void RackReverbEngine::drawRandomTarget() noexcept
{
    // The period count starts again from each draw.
    randomCounter = 0;
    // The phase becomes a 16-bit number (0.25 gives 16384) that fills the low half of the hash
    // input, with the seed in the upper half. The target therefore depends only on seed and phase,
    // and the same pair draws the same value again.
    const auto m = (std::uint32_t) juce::roundToInt (fractionOf (lfoPhase1) * 65535.0f);
    // Stretches [0, 1) to [-1, 1).
    randomTarget = 2.0f * saltedUnit (((std::uint32_t) quantisedSeed * 65536u) ^ m) - 1.0f;
}

// Steps the drift and both oscillators by one sample and returns their values. Both sample paths
// call it exactly once per sample, before anything reads the modulation; a second call would
// double the speed.
[[gnu::always_inline]] inline RackReverbEngine::Modulation RackReverbEngine::advanceModulation (float lfoRate) noexcept
{
    // Random drift: a new target every period, approached slowly.
    countRandomPeriod();
    // One-pole approach: the remaining distance shrinks by 1/4000 a sample, so it takes about 4000
    // samples to fall to 37 percent. A new target bends the drift and doesn't make it jump.
    randomValue += (randomTarget - randomValue) * 0.00025f;

    // Phases count in turns, not radians. The two oscillators have different base speeds and
    // slopes, so they don't stay in step.
    lfoPhase1 += (0.07f + 0.78f * lfoRate) * inverseRate;
    lfoPhase2 += (0.11f + 1.1f * lfoRate) * inverseRate;
    // One subtraction is enough only while the step stays below a whole turn per sample.
    if (lfoPhase1 >= 1.0f) lfoPhase1 -= 1.0f;
    if (lfoPhase2 >= 1.0f) lfoPhase2 -= 1.0f;

    Modulation mod;
    mod.random = randomValue;
    // The order matters from here: s2 is bent by the random drift, and s3 reuses the first phase
    // but is bent by s2, so s2 must exist first.
    mod.s1 = modulationSine (twoPiF * lfoPhase1);
    mod.s2 = modulationSine (twoPiF * lfoPhase2 + 0.65f * randomValue);
    mod.s3 = modulationSine (twoPiF * lfoPhase1 + 0.37f * mod.s2 + 0.31f);
    return mod;
}

//==================================================================================================
// Most of the time no control is ramping: then every control reads its target, which is exactly what
// a settled smoother returns, so a chunk takes one frame of targets instead of stepping ~45 smoothers
// per sample. Chunks keep a ramp that ends early in a long block from holding the slow path.
namespace
{
    // In a 512-sample block with a ramp ending at sample 100, the chunks at 0 and 64 step their
    // controls, and from sample 128 on one settled frame serves.
    constexpr int controlChunk = 64;
}

// Only the controls the mono path reads advance; width, shape and the side controls stay put.
template <typename Read>
RackReverbEngine::ControlFrame RackReverbEngine::monoFrame (Controls& s, Read&& read) noexcept
{
    // The reader decides what this does: it can step each smoother, fetch its target or merely ask
    // whether it is ramping. Each control must be read exactly once here, since a second read
    // would advance its ramp twice in one sample.
    ControlFrame f;
    f.dry = read (s.dry);
    f.wet = read (s.wet);
    f.highBand = read (s.highBand);
    f.lowBand = read (s.lowBand);
    f.tankLowpassBase = read (s.tankLowpassBase);
    f.predelay = read (s.predelay);
    f.earlyTrim = read (s.earlyTrim);
    f.inputDiffusion = read (s.inputDiffusion);
    f.tankDiffusion = read (s.tankDiffusion);
    f.lfoRate = read (s.lfoRate);
    f.modDepth = read (s.modDepth);
    f.crossover = read (s.crossover);
    f.inputTone = read (s.inputTone);
    f.toneBalance = read (s.toneBalance);
    f.earlyLevel = read (s.earlyLevel);
    f.outToneMix = read (s.outToneMix);
    f.presence = read (s.presence);
    f.inputGain = read (s.inputGain);
    f.decayShape = read (s.decayShape);
    f.tailSend = read (s.tailSend);
    f.tailLevel = read (s.tailLevel);
    f.tailFeedback = read (s.tailFeedback);
    f.loopTap = read (s.loopTap);
    f.injection = read (s.injection);
    f.outputGain = read (s.outputGain);
    // Tank taps 1 and 3 and early tap 2 are left out because the mono sample doesn't use them. A
    // tap added to the mono sample must be added to these lists too.
    for (int k : { 0, 2, 4, 5, 6, 7 }) f.tankTap[k] = read (s.tankTap[(size_t) k]);
    for (int k : { 0, 1, 3, 4 })       f.earlyTap[k] = read (s.earlyTap[(size_t) k]);
    for (size_t k = 0; k < 3; ++k)     f.tailTap[k] = read (s.tailTap[k]);
    return f;
}

// The stereo path reads every control.
template <typename Read>
RackReverbEngine::ControlFrame RackReverbEngine::stereoFrame (Controls& s, Read&& read) noexcept
{
    // read is passed on as an lvalue, so it can still be used for the stereo controls below.
    auto f = monoFrame (s, read);
    f.width = read (s.width);
    f.shape = read (s.shape);
    f.sideTapLevel = read (s.sideTapLevel);
    f.directTapLevel = read (s.directTapLevel);
    f.sideToneMix = read (s.sideToneMix);
    f.tankTap[1] = read (s.tankTap[1]);
    f.tankTap[3] = read (s.tankTap[3]);
    f.earlyTap[2] = read (s.earlyTap[2]);
    return f;
}

// The taps as the lines read them, bounded once per frame rather than once per read, and every
// product of controls and coefficients the samples use, in the order the samples formed them.
RackReverbEngine::ControlFrame RackReverbEngine::finishFrame (ControlFrame f) const noexcept
{
    // Works on its own copy of the frame and reads engine settings without changing them, so it
    // can run once for a settled chunk or once per sample during a ramp. It must come before the
    // samples, which use the bounded reads.
    const auto& c = coeffs;
    f.loopTap = tankLine.boundDelay (f.loopTap);
    for (auto& d : f.tankTap)  d = tankLine.boundDelay (d);
    for (auto& d : f.earlyTap) d = earlyBuffer.boundDelay (d);
    for (auto& d : f.tailTap)  d = tailLine.boundDelay (d);

    f.inputLowpass = inputLowpassCoefficient (f.inputTone, c.inputToneScale);
    f.inputApG[0] = inputAllpass[0].scaledCoefficient (0.82f + 0.23f * f.inputDiffusion);
    f.inputApG[1] = inputAllpass[1].scaledCoefficient (0.86f + 0.22f * f.inputDiffusion);
    f.inputApG[2] = inputAllpass[2].scaledCoefficient (0.78f + 0.34f * f.inputDiffusion);

    // Scales the base coefficient by tone and decay shape: a base of 0.8 with toneBalance 0.5 and
    // decayShape 0 gives 0.8 * 0.99 = 0.792. The clamp keeps the filter from stopping or passing
    // everything.
    f.tankLowpass1 = std::clamp (f.tankLowpassBase * (1.12f - 0.26f * f.toneBalance) * (1.0f + 0.16f * f.decayShape), 0.08f, 0.995f);
    f.tankLowpass2 = std::clamp (0.01f + 0.21f * f.crossover, 0.001f, 0.995f);
    // The short taps' share of the loop and the loop tap's share add up to 1. With decayShape 0
    // they are 0.08 and 0.92; with decayShape 1 the short taps drop out of the loop.
    const float mixShare = 0.08f - 0.08f * f.decayShape;
    f.tankMixLoop = mixShare * rootHalf;
    f.tankMixRest = 1.0f - mixShare;
    f.tankApG[0] = tankAllpass[0].scaledCoefficient (c.tankApLimit[0]);
    f.tankApG[1] = tankAllpass[1].scaledCoefficient ((0.86f + 0.24f * f.tankDiffusion) * c.tankApLimit[1]);
    f.tankApG[2] = tankAllpass[2].scaledCoefficient ((0.84f + 0.28f * f.tankDiffusion) * c.tankApLimit[2]);
    f.tailApG[0] = tailAllpass[0].scaledCoefficient (c.tailApScale[0]);
    f.tailApG[1] = tailAllpass[1].scaledCoefficient (c.tailApScale[1]);
    f.sideApG0 = sideAllpass[0].scaledCoefficient (c.sideApScale[0]);
    f.sideApG2 = sideAllpass[2].scaledCoefficient (c.sideApScale[2]);

    const auto& G = c.earlyGain;
    // Tilts the second early tap between the channels, more so as shape rises: 0.1 * e is 0.011 at
    // shape 0 and 0.036 at shape 1, added on the left and taken off on the right.
    const float e = 0.11f + 0.25f * f.shape;
    f.earlyTrimGain = 1.18f - 0.4f * f.earlyTrim;
    f.earlyLeft2 = G[1] + 0.1f * e;
    f.earlyRight2 = G[0] - 0.1f * e;
    // The sign is folded in here, and the right channel's sum then subtracts this term.
    f.earlyCross4 = c.earlyCrossGain * lines.signs[0] * G[3];
    f.earlyMid = (0.72f - 0.28f * f.earlyTrim) * f.earlyLevel * 0.5f;
    f.earlySide = f.earlyLevel * (0.9f - 0.28f * f.earlyTrim) * 0.5f;
    f.diffuserSide = c.diffuserLevel * 0.8f;
    f.tailSide = f.tailLevel * 0.3f;
    f.shapeSide = (0.14f * f.shape + 0.1f) * lines.signs[0];

    const float q = f.directTapLevel * (f.width * 0.65f * 0.5f + 0.35f);
    f.directMid = q * 0.018f;
    f.directSide = q * 0.05f;
    // These two weights make the outputs M + wc * S and M - wc * S. A width of 1 gives 1 and 0,
    // leaving the channels as they are; 0 gives 0.5 and 0.5, which is mono; 2 gives 1.5 and -0.5,
    // which doubles the side.
    const float wc = std::clamp (f.width, 0.0f, 2.0f);
    f.widthSame = (1.0f + wc) * 0.5f;
    f.widthCross = (1.0f - wc) * 0.5f;
    f.sideToneRest = 1.0f - f.sideToneMix;
    f.outToneRest = 1.0f - f.outToneMix;
    f.presenceGain = 0.18f * f.presence;
    return f;
}

namespace
{
    /** Runs process over [0, numSamples) in chunks: a chunk where makeFrame finds no control
        ramping reads one frame of targets, any other steps the controls every sample. Each frame
        passes through finish before process (frame, from, to) runs the samples it holds for. A
        settled frame is kept in the cache: until the cache is invalidated (a new mapping or a reset,
        the only places a target moves), no control ramps and every chunk reuses it. */
    template <typename Frame, typename MakeFrame, typename Finish, typename Process>
    void runInChunks (int numSamples, Frame& cache, bool& cacheValid, MakeFrame&& makeFrame, Finish&& finish,
                      Process&& process) noexcept
    {
        // getNextValue advances a ramp, while getTargetValue leaves the smoother untouched.
        const auto step = [] (auto& sv) { return sv.getNextValue(); };
        const auto target = [] (auto& sv) { return sv.getTargetValue(); };

        for (int start = 0; start < numSamples; start += controlChunk)
        {
            const int end = std::min (numSamples, start + controlChunk);
            // The flag also carries over between blocks, so a settled engine skips even the check
            // for ramps.
            if (cacheValid)
            {
                process (cache, start, end);
                continue;
            }

            bool anyRamping = false;
            // A dry run of makeFrame that only asks each control whether it is moving; the frame
            // it returns is dropped. Using makeFrame itself means the check covers just the
            // controls this path reads, so a stereo-only ramp can't hold mono on the slow path.
            makeFrame ([&anyRamping] (auto& sv) { anyRamping = anyRamping || sv.isSmoothing(); return 0.0f; });

            if (anyRamping)
            {
                // The whole chunk steps per sample even when the ramp ends inside it. The cache
                // stays invalid, so the next chunk checks again.
                for (int i = start; i < end; ++i)
                    process (finish (makeFrame (step)), i, i + 1);
            }
            else
            {
                cache = finish (makeFrame (target));
                cacheValid = true;
                process (cache, start, end);
            }
        }
    }
}

// Every line, allpass and fixed stage steps its write index once a sample, so until the first of them
// reaches its buffer's end the steps need no wrap check: those samples run straight.
int RackReverbEngine::stepsBeforeWrap() const noexcept
{
    // Every buffer whose write takes the Straight flag has to be part of this minimum. One left
    // out could be written past its end during a straight stretch.
    int steps = std::min ({ predelayBuffer.stepsBeforeWrap(), earlyBuffer.stepsBeforeWrap(), tankLine.stepsBeforeWrap(),
                            tailLine.stepsBeforeWrap(), crossAllpass.stepsBeforeWrap(), chainL.stepsBeforeWrap(),
                            chainR.stepsBeforeWrap(), diffuserL.stepsBeforeWrap(), diffuserR.stepsBeforeWrap() });
    for (const auto* group : { inputAllpass.data(), tankAllpass.data(), sideAllpass.data() })
        for (size_t k = 0; k < 3; ++k)
            steps = std::min (steps, group[k].stepsBeforeWrap());
    for (const auto& ap : tailAllpass)
        steps = std::min (steps, ap.stepsBeforeWrap());
    return steps;
}

// Splits [from, to) into straight stretches with one wrap-checked sample between them. The flag is
// passed as a type, so the sample code is compiled once for each case and the straight one has no
// check. With 20 straight steps left and 64 samples to do, 0 to 19 run straight, 20 runs with the
// checks, and the count is taken anew from 21.
template <typename Samples>
void RackReverbEngine::runStretches (int from, int to, Samples&& samples) noexcept
{
    while (from < to)
    {
        const int end = std::min (to, from + straightStepsLeft());
        samples (from, end, std::true_type {});
        // The count of steps left has to follow what was really run, or the next stretch would be
        // too long.
        countStraightSteps (end - from);
        if (end < to)
        {
            // Reached only when samples remain, so this one is inside the range. With no straight
            // steps left the stretch above is empty and this sample still moves the loop on.
            samples (end, end + 1, std::false_type {});
            countWrapStep();
        }
        // Skips the checked sample. When the stretch reached the end, this goes one past to and
        // ends the loop.
        from = end + 1;
    }
}

// Processes both channels in place. An empty block or a null channel returns before any flag,
// smoother or line is touched.
void RackReverbEngine::processStereo (float* left, float* right, int numSamples) noexcept
{
    // Decaying feedback would otherwise reach denormal numbers, which can be very slow to compute
    // with. The setting holds until the function returns.
    const vyxdsp::ScopedFlushDenormals noDenormals;

    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    // Both paths store their frame in settledFrame. A frame built for one must not be taken for
    // the other's, as a mono frame was made without reading width, shape and the side controls.
    monoFrameValid = audioMemorySilent = false;
    // A block that starts without a valid frame gets a new generation number, so values derived
    // from an earlier frame, such as the constants kept by RackReverbPair, can be told apart.
    frameGeneration += stereoFrameValid ? 0u : 1u;
    runInChunks (numSamples, settledFrame, stereoFrameValid,
                 [this] (auto&& read) { return stereoFrame (controls, read); },
                 [this] (const ControlFrame& f) { return finishFrame (f); },
                 [this, left, right] (const ControlFrame& f, int from, int to)
                 {
                     // Gathered once per run of samples and not per sample. The inner lambda holds
                     // it by reference, which is fine because runStretches finishes before it goes
                     // out of scope.
                     const StereoPairGains gains { ReverbAllpassChain::pairGains (chainL, chainR),
                                                   ReverbDiffuserBank::pairGains (diffuserL, diffuserR) };
                     runStretches (from, to, [this, &f, &gains, left, right] (int start, int end, auto straight)
                                   {
                                       for (int i = start; i < end; ++i)
                                           processStereoSample<decltype (straight)::value> (f, gains, left[i], right[i]);
                                   });
                 });
}

// Mono counterpart of processStereo, with the same early return and the same in-place output.
void RackReverbEngine::processMono (float* samples, int numSamples) noexcept
{
    const vyxdsp::ScopedFlushDenormals noDenormals;

    if (numSamples <= 0 || samples == nullptr)
        return;

    // Overwriting settledFrame with a mono frame makes a kept stereo frame useless, so the next
    // stereo block has to build its own.
    stereoFrameValid = audioMemorySilent = false;
    frameGeneration += monoFrameValid ? 0u : 1u;
    runInChunks (numSamples, settledFrame, monoFrameValid,
                 [this] (auto&& read) { return monoFrame (controls, read); },
                 [this] (const ControlFrame& f) { return finishFrame (f); },
                 [this, samples] (const ControlFrame& f, int from, int to)
                 {
                     runStretches (from, to, [this, &f, samples] (int start, int end, auto straight)
                                   {
                                       for (int i = start; i < end; ++i)
                                           processMonoSample<decltype (straight)::value> (f, samples[i]);
                                   });
                 });
}

//==================================================================================================
// The input network: feeds the predelay and early lines and returns the diffused signal.
template <bool Straight>
[[gnu::always_inline]] inline float RackReverbEngine::runInputNetwork (const ControlFrame& f, float input) noexcept
{
    // The signal loses its DC offset before the gain and before it enters any line.
    const float v = inputDc.process (input) * f.inputGain;
    predelayBuffer.write<Straight> (v);
    earlyBuffer.write<Straight> (v);

    // A predelay of up to half a sample takes the current value directly and bypasses the line.
    // Longer ones are read after this sample's write.
    const float delayed = f.predelay > 0.5f ? predelayBuffer.readRounded (f.predelay) : v;
    // The lowpass, the allpasses and the soft clip all return guarded values: the allpasses they
    // feed skip the input guard.
    float D = guardedLowpass (inputLowpassState, delayed, f.inputLowpass);
    D = inputAllpass[0].processWith<Straight, true> (D, f.inputApG[0]);
    D = inputAllpass[1].processWith<Straight, true> (D, f.inputApG[1]);
    D = inputAllpass[2].processWith<Straight, true> (D, f.inputApG[2]);
    return D;
}

// The tank loop and the tail line, the same for both paths; the taps read before it see the line
// before this sample's write.
struct RackReverbEngine::TankOutput
{
    // The first four are tank mixes taken before the tank's write, while H2 and H3 are tail taps
    // taken after the tail's write.
    float Q, Xt, Yt, Zt, H2, H3;
};

// Runs one turn of the tank loop, then one of the tail line it feeds. It writes to the tank line,
// so callers take their own tank taps before calling it.
template <bool Straight>
[[gnu::always_inline]] inline RackReverbEngine::TankOutput
RackReverbEngine::runTankAndTail (const ControlFrame& f, const Modulation& mod, float D) noexcept
{
    const auto& c = coeffs;
    const float sign1 = lines.signs[1], sign2 = lines.signs[2];

    // The loop tap and the four short taps (tankTap 4 to 7) are read before the write below, so
    // the loop closes on earlier samples only.
    const float TL = tankLine.readBounded (f.loopTap);
    float B[4];
    tankLine.readBounded4 (f.tankTap + 4, B);

    const auto tm = mixTank (TL, B[0], B[1], B[2], B[3], c.shortTapGain, sign1, sign2, f.tankMixLoop, f.tankMixRest);

    // The second lowpass runs on the first one's output, so lp1 - lp2 is the band between them.
    // With lowBand and highBand both at 1 the two parts add back up to lp1.
    const float lp1 = guardedLowpass (tankLowpass1State, tm.V, f.tankLowpass1);
    const float lp2 = guardedLowpass (tankLowpass2State, lp1, f.tankLowpass2);
    const float t = softClip (lp2 * f.lowBand + f.highBand * (lp1 - lp2));

    const float injection = f.injection;
    // Clipping again after the injection keeps the sum bounded, which the allpasses rely on
    // because they skip their input guard.
    float u = softClip (t + injection * D);
    // The first and third allpass move with different oscillators and with opposite signs of the
    // random drift, so their delays don't sway together. The middle one stands still.
    u = tankAllpass[0].processModulatedWith<Straight, true> (u, (mod.s1 + 0.18f * mod.random) * f.modDepth, c.tankApModDepth1, f.tankApG[0]);
    u = tankAllpass[1].processWith<Straight, true> (u, f.tankApG[1]);
    u = tankAllpass[2].processModulatedWith<Straight, true> (u, (0.63f * mod.s2 - 0.11f * mod.random) * f.modDepth, c.tankApModDepth3,
                                             f.tankApG[2]);
    const float w = tankDc.process (softClip (u));
    tankLine.write<Straight> (w);

    // ---- tail line
    const float H1 = tailLine.readBounded (f.tailTap[0]);
    const float hl = guardedLowpass (tailLowpassState, std::max (H1, -8.0f), c.tailLowpass);
    // Uses w from this very sample, so the tank has to run before the tail.
    float g = softClip (hl * f.tailFeedback + w * f.tailSend);
    g = tailAllpass[0].processModulatedWith<Straight, true> (g, 0.17f * mod.s1, c.tailApModDepth, f.tailApG[0]);
    g = tailAllpass[1].processModulatedWith<Straight, true> (g, 0.11f * mod.s2, 0.75f * c.tailApModDepth, f.tailApG[1]);
    tailLine.write<Straight> (tailDc.process (softClip (g)));

    // Tap 0 closed the tail's loop before the write. These two only feed the output and are read
    // after it.
    const float H2 = tailLine.readBounded (f.tailTap[1]);
    const float H3 = tailLine.readBounded (f.tailTap[2]);
    return { tm.Q, tm.Xt, tm.Yt, tm.Zt, H2, H3 };
}

// The output tone and presence of one channel, the same for both paths (mono runs channel 0).
[[gnu::always_inline]] inline float RackReverbEngine::runToneAndPresence (size_t channel, float v, const ControlFrame& f) noexcept
{
    // Blends the signal with its lowpassed copy, then adds back part of what lies above a second
    // lowpass. The state called highPassState belongs to that lowpass; the high part comes from
    // the subtraction. With presence at 0 the result is W alone.
    const auto& c = coeffs;
    const float W = v * f.outToneRest + guardedLowpass (outLowpassState[channel], v, c.outLowpass) * f.outToneMix;
    return W + (W - guardedLowpass (highPassState[channel], W, c.highPass)) * f.presenceGain;
}

#if VYX_REVERB_SSE
// runToneAndPresence on both channels at once, left in lane 0 and right in lane 1.
[[gnu::always_inline]] inline __m128 RackReverbEngine::runToneAndPresencePair (float vL, float vR, const ControlFrame& f) noexcept
{
    // Both channels' filter states are handed over by the start of their arrays, so channel 0 and
    // channel 1 have to stay next to each other.
    const auto& c = coeffs;
    const __m128 v = lanePair (vL, vR);
    const __m128 W = _mm_add_ps (_mm_mul_ps (v, _mm_set1_ps (f.outToneRest)),
                                 _mm_mul_ps (guardedLowpassPair (outLowpassState.data(), v, c.outLowpass), _mm_set1_ps (f.outToneMix)));
    return _mm_add_ps (W, _mm_mul_ps (_mm_sub_ps (W, guardedLowpassPair (highPassState.data(), W, c.highPass)),
                                      _mm_set1_ps (f.presenceGain)));
}
#endif

//==================================================================================================
template <bool Straight>
[[gnu::always_inline]] inline void RackReverbEngine::processStereoSample (const ControlFrame& f, const StereoPairGains& gains,
                                                                                    float& left, float& right) noexcept
{
    // Turns one stereo sample into mid and side sums and then back into left and right. The tank
    // and input network run on the mono sum of the inputs; the stereo image comes from the
    // different tap weights, signs and allpasses further down.
    const auto& c = coeffs;
    const float sign3 = lines.signs[3];
    const float inL = left;
    const float inR = right;

    const float dry = f.dry, wet = f.wet, lfoRate = f.lfoRate;
    const float modDepth = f.modDepth, shape = f.shape, sideTapLevel = f.sideTapLevel;
    const float sideToneMix = f.sideToneMix, tailLevel = f.tailLevel;
    const float* const tankTap = f.tankTap;
    const float* const earlyTap = f.earlyTap;

    const auto mod = advanceModulation (lfoRate);

    // ---- input network
    const float D = runInputNetwork<Straight> (f, (inL + inR) * 0.5f);

    // ---- early reflections
    float E[4];
    earlyBuffer.readBounded4 (earlyTap, E);
    const float E1 = E[0], E2 = E[1], E3 = E[2], E4 = E[3];
    const float E5 = earlyBuffer.readBounded (earlyTap[4]);
    const auto& G = c.earlyGain;
    const float trim = f.earlyTrimGain;

    // Left and right weigh the same five reflections differently, and the fourth enters the right
    // with the opposite operator, which sets the two sides apart.
    const float eL = trim * (E2 * f.earlyLeft2 + E1 * 0.55f * G[0] + E3 * 0.6f * G[2] + E4 * G[3] + E5 * G[4]);
    const float eR = trim * (E3 * G[2] + E2 * f.earlyRight2 - E4 * f.earlyCross4 + E1 * 0.42f * G[1] + E5 * 0.85f * G[4]);

    // Only the difference between the sides goes through the cross allpass. Its output is added to
    // the left and taken from the right, so it widens the image and cancels in the sum.
    const float cross = crossAllpass.processModulated<Straight> ((eL - eR) * 0.5f, mod.s3, c.crossApModDepth);
    float EL, ER;
    ReverbAllpassChain::processPair<Straight> (chainL, chainR, gains.chains, eL + 0.4f * cross, eR - 0.4f * cross, EL, ER);
    EL *= 0.8f;
    ER *= 0.8f;

    // ---- tank
    float A[4];
    // Must stay ahead of runTankAndTail, which writes this sample into the tank line.
    tankLine.readBounded4 (tankTap, A);
    const float A1 = A[0], A2 = A[1], A3 = A[2], A4 = A[3];
    const auto tm = runTankAndTail<Straight> (f, mod, D);
    const float H2 = tm.H2, H3 = tm.H3;
    const float Hm = 0.38f * H3 + 0.62f * H2;
    const float Hs = (H2 - H3 * sign3) * 0.5f;

    // ---- mid and side
    const float M0 = (A3 + A4) * 0.16263457f + (A2 + A1) * 0.33941123f + tm.Yt * 0.17f + tm.Q * 0.12f;
    const float S0 = (A3 - A4) * 0.15556349f + (A1 - A2) * 0.36769551f
                     + sideTapLevel * (tm.Zt * 0.34f + tm.Xt * 0.5f) + tm.Zt * f.shapeSide;

    float bL, bR;
    // Both diffusers get the same input D. What differs between bL and bR comes from the banks,
    // and it reaches the side as bL - bR.
    ReverbDiffuserBank::processPair<Straight> (diffuserL, diffuserR, gains.diffusers, D, bL, bR);
    const float Dl = c.diffuserLevel;

    const float mid = M0 + (bL + bR) * 0.5f * Dl + f.earlyMid * (EL + ER) + Hm * tailLevel;
    const float sideIn = S0 + (bL - bR) * 0.5f * f.diffuserSide + (EL - ER) * f.earlySide + Hs * f.tailSide;

    const float S1 = sideAllpass[0].processWith<Straight> (sideIn, f.sideApG0);
    const float a = sideAllpass[1].processModulated<Straight, true> (S1, mod.s3 * modDepth * 0.22f, c.sideApModDepth);
    const float b = sideAllpass[2].processWith<Straight> (0.26f * a + 0.74f * S1, f.sideApG2);
    // Fades from the first allpass's output to a blend with the last: shape 0 gives S1, and shape
    // 1 gives 0.32 * b + 0.68 * S1.
    const float side = S1 + shape * (0.32f * b + 0.68f * S1 - S1);
    const float sideLP = guardedLowpass (sideLowpassState, side, c.sideLowpass);

    const float M = mid + tm.Yt * f.directMid;
    const float S = sideLP * sideToneMix + side * f.sideToneRest + tm.Xt * f.directSide;

    const float VL = f.widthSame * (M + S) + f.widthCross * (M - S);
    const float VR = f.widthSame * (M - S) + f.widthCross * (M + S);

    // ---- tone, presence, output
   #if VYX_REVERB_SSE
    outputPair (runToneAndPresencePair (VL, VR, f), f.outputGain, wet, dry, left, right);
   #else
    // Same result as the pair above, one channel after the other, each with its own filter states.
    const float YL = runToneAndPresence (0, VL, f);
    const float YR = runToneAndPresence (1, VR, f);
    left = outputSample (YL, f.outputGain, wet, dry, left);
    right = outputSample (YR, f.outputGain, wet, dry, right);
   #endif
}

//==================================================================================================
template <bool Straight>
[[gnu::always_inline]] inline void RackReverbEngine::processMonoSample (const ControlFrame& f, float& sample) noexcept
{
    // Follows the stereo sample without a side signal. The right chain, the right diffuser and the
    // side allpasses aren't stepped here, so their contents stay as the last stereo block left
    // them.
    const auto& c = coeffs;
    const float in = sample;

    const float dry = f.dry, wet = f.wet, lfoRate = f.lfoRate, earlyLevel = f.earlyLevel, tailLevel = f.tailLevel;
    // The local names count from 1 and the arrays from 0, so tap3 is tankTap[2], which monoFrame
    // fills.
    const float tap1 = f.tankTap[0], tap3 = f.tankTap[2];
    const float early1 = f.earlyTap[0], early2 = f.earlyTap[1], early4 = f.earlyTap[3], early5 = f.earlyTap[4];

    const auto mod = advanceModulation (lfoRate);

    // ---- input network
    const float D = runInputNetwork<Straight> (f, in);

    // ---- early reflections: one signal through the cross allpass and the left chain
    const float E1 = earlyBuffer.readBounded (early1);
    const float E2 = guardSample (earlyBuffer.readBounded (early2));
    const float E4 = earlyBuffer.readBounded (early4);
    const float E5 = earlyBuffer.readBounded (early5);
    // Stands in for the two stereo sums with one set of weights, most of them fixed numbers and
    // not the earlyGain table.
    const float em = f.earlyTrimGain * (0.3025f * E1 + 0.35f * E2 + c.earlyGain[3] * E4 + 0.12f * E5);
    const float EM = 0.8f * chainL.process<Straight> (crossAllpass.processModulated<Straight> (em, mod.s3, c.crossApModDepth));

    // ---- tank
    const float A1 = tankLine.readBounded (tap1);
    const float A3 = tankLine.readBounded (tap3);
    const auto tm = runTankAndTail<Straight> (f, mod, D);
    const float H2 = tm.H2, H3 = tm.H3;

    // ---- output
    const float bL = diffuserL.process<Straight> (D);
    // One sum replaces mid and side. The tail blend, 0.38 and 0.62, matches the stereo one, while
    // the tap weights are the mono path's own.
    const float mid = A3 * 0.21f + A1 * 0.56f + tm.Yt * 0.15f + tm.Q * 0.10f + earlyLevel * EM
                      + tailLevel * (0.38f * H3 + 0.62f * H2) + c.diffuserLevel * bL;

    // Mono shares channel 0's tone filter states with the left channel of the stereo path.
    const float Y = runToneAndPresence (0, mid, f);

    sample = outputSample (Y, f.outputGain, wet, dry, in);
}
