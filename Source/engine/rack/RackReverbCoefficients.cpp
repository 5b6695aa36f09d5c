/*
 * Turns the reverb's parameter record into the numbers its audio code runs on.
 * computeCoefficients() clamps the shared inputs once, then fills a fresh Coefficients record step
 * by step: levels, decay, loop gains, delay lengths in samples and filter coefficients.
 * updateCoefficients() stores that record, and only then are the smoothers, allpasses and diffuser
 * banks set from it. Decay times are handled as 60 dB falls throughout, so a gain over t seconds
 * is 10^(-3 t / T).
 */
#include "RackReverbEngine.h"

#include "RackRamp.h"
#include "engine/DspHelpers.h"

#include <cmath>

namespace
{
    // Clamp that also settles a NaN field: anything not at or above lo gives lo, the rest min (hi, x).
    // For lo <= hi this is the usual clamp; for lo > hi it is the "lower bound first" rule.
    float clampLowFirst (float x, float lo, float hi) noexcept
    {
        if (! (x >= lo))
            return lo;
        return x < hi ? x : hi;
    }

    float unit (float x) noexcept                { return clampLowFirst (x, 0.0f, 1.0f); }
    // Both comparisons are false for NaN, so atLeast and atMost then return their bound instead of
    // passing the NaN on.
    float atLeast (float x, float lo) noexcept   { return x >= lo ? x : lo; }
    float atMost (float x, float hi) noexcept    { return x <= hi ? x : hi; }

    // NaN entries are passed over; with no usable entry the result is infinity.
    float minimumOf (std::initializer_list<float> values) noexcept
    {
        float m = std::numeric_limits<float>::infinity();
        for (float v : values)
            if (v < m)
                m = v;
        return m;
    }

    using rackmaths::twoPiF;
    // exp (-sixtyDb * t / T) equals 10^(-3 t / T): a fall of 60 dB after T seconds.
    constexpr float sixtyDb = 6.907755f;   // ln 1000
}

namespace
{
    using Params = RackReverbEngine::Params;
    using Coefficients = RackReverbEngine::Coefficients;

    /** The record's values that several steps read, clamped once. */
    struct Shared
    {
        float rate, msToSamples;
        // All of these lie in 0..1, except that S stops at 0.65.
        float d, S, c7, c14, c15, U;   // decay, mod depth, input diffusion, tone balance, shape, tail diffusion
    };

    // The loop time and the allpasses themselves both take their lengths from here, so the gains
    // are worked out for the delays that are really set.
    std::array<float, 3> tankAllpassMs (const Params& p) noexcept
    {
        return { clampLowFirst (p.tankApMs1, 0.5f, 180.0f),
                 clampLowFirst (p.tankApMs2, 0.5f, 220.0f),
                 clampLowFirst (p.tankApMs3, 0.5f, 260.0f) };
    }

    void mapDirectControls (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        c.dryTarget = unit (p.dryLevel);
        c.wetTarget = unit (p.wetLevel);
        // Decibels to a linear factor: +6 dB gives about 2.0, and the limits of -24 and +24 dB
        // give about 0.063 and 15.8.
        c.outputGainTarget = std::pow (10.0f, clampLowFirst (p.outputGainDb, -24.0f, 24.0f) / 20.0f);
        c.widthTarget = clampLowFirst (p.width, 0.0f, 2.0f);
        c.earlyTrimTarget = unit (p.earlyTrim);
        c.inputDiffusionTarget = k.c7;
        c.tankDiffusionTarget = unit (p.tankDiffusion);
        c.lfoRateTarget = unit (p.modRate);
        c.modDepthTarget = k.S;
        c.crossoverTarget = unit (p.crossover);
        c.inputToneTarget = unit (p.inputTone);
        c.toneBalanceTarget = k.c14;
        c.shapeTarget = k.c15;
        c.presenceTarget = unit (p.presence);
        c.inputGainTarget = clampLowFirst (p.inputGain, 0.5f, 2.0f);
        // More damping means a smaller base value: 0.97 at 0, down to 0.25 at 1.
        c.tankLowpassBaseTarget = 0.97f - 0.72f * unit (p.damping);
        c.predelayTarget = clampLowFirst (p.predelayMs, 0.0f, 250.0f) * k.msToSamples;
    }

    // How far the loop gain is from the short end, on a pass-count scale.
    void mapDecayShape (const Shared& k, Coefficients& c) noexcept
    {
        const float g = clampLowFirst (0.7f + 0.28f * k.d, 0.0001f, 0.9999f);
        // The number of passes at gain g that make a 60 dB fall: about 19.4 at decay 0 (g = 0.7)
        // and 341.9 at decay 1 (g = 0.98). The next line scales that range to 0..1.
        const float passes = -3.0f / std::log10 (g);
        const float h = unit ((passes - 19.367088f) / 322.5555f);
        // The value h takes at decay 0.5, where g = 0.84 gives about 39.6 passes. The two curves
        // below meet there at 0.5, so a decay of 0.5 yields a shape of 0.5; changing the gain
        // range above would call for a new split and a new 0.9372133, which is 1 - split.
        constexpr float split = 0.062786706f;

        if (h <= split)
            c.decayShape = 0.5f * std::pow (atLeast (h / split, 0.0f), 0.82f);
        else
            c.decayShape = 0.5f + 0.5f * std::pow (atLeast ((h - split) / 0.9372133f, 0.0f), 1.2f);

        // The smoothed control gets the bent value, while the mapping steps below read the plain
        // decayShape.
        c.decayShapeTarget = std::pow (c.decayShape, 1.1f);
    }

    // Tmin at 0, Tmid at 0.5, Tmax at 1.
    void mapDecayTime (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        // The longest time is kept at least 0.05 s above the shortest, and the shortest is never
        // under 0.025 s, so the ratio r has a positive divisor.
        const float tMin = atLeast (p.decayMinSec, 0.025f);
        const float tMax = atLeast (p.decayMaxSec, tMin + 0.05f);
        const float r = tMax / tMin;

        // Written as a negation so that a NaN ratio lands here too. It also keeps log (r) below
        // from being a division by nearly zero.
        if (! (r > 1.0001f))
        {
            c.decayTime = tMin;
        }
        else
        {
            const float tMid = clampLowFirst (p.decayMidSec, tMin + 0.01f, tMax - 0.01f);
            // M is where the middle time lies between the ends on a log scale, and gamma is the
            // power that takes 0.5 to M. With 0.5, 2 and 32 s, r is 64, M = log 4 / log 64 = 1/3
            // and gamma is about 1.585; decay 0.5 then gives 0.5 * 64^(1/3) = 2 s.
            const float M = clampLowFirst (std::log (tMid / tMin) / std::log (r), 0.01f, 0.99f);
            float gamma = std::log (M) / -0.6931472f;
            // M above about 0.966 makes gamma smaller than 0.05. The fallback of 1 turns the curve
            // into a plain exponential from tMin to tMax.
            if (! std::isfinite (gamma) || gamma < 0.05f)
                gamma = 1.0f;

            c.decayGamma = gamma;
            c.decayTime = tMin * std::pow (r, std::pow (k.d, gamma));
        }

        // Both serve as divisors in the exponents further down. The floor takes hold of the half
        // time once the decay time is under 0.04 s.
        c.decayTimeX = atLeast (c.decayTime, 0.02f);
        c.decayTimeHalf = atLeast (0.5f * c.decayTime, 0.02f);
    }

    // The loop length, the injection, and the band gains: the high band decays in T, the low band
    // in the longer Tlow.
    void mapTankLoop (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        const float rate = k.rate, d = k.d, b = c.decayShape, T = c.decayTime, Tx = c.decayTimeX;

        // A tap below 20 ms, or NaN, becomes 20 ms, and the longest is 500 ms. The result is in
        // samples: 100 ms at 48 kHz is 4800.
        c.loopTap = (p.loopTapMs >= 20.0f ? atMost (p.loopTapMs, 500.0f) * 0.001f : 0.02f) * rate;

        const auto a = tankAllpassMs (p);
        const float apSum = a[0] + a[1] + a[2];

        // One trip round the loop in seconds, the tap plus all three allpass delays: 100 ms and 60
        // ms make 0.16 s.
        c.loopTime = atLeast ((c.loopTap + apSum * k.msToSamples) / rate, 0.001f);

        const float shortestTap = minimumOf ({ p.tapMs1, p.tapMs2, p.tapMs3, p.tapMs4 });
        // The level a decay of Tx has fallen to after the shortest tap plus the allpasses: 140 ms
        // with Tx = 1.4 s gives 10^-0.3, about 0.5. Should all four taps be NaN, the infinite
        // minimum makes this 0.
        c.injectionTarget = vyxdsp::finiteOr (std::pow (10.0f, -3.0f * 0.001f * (shortestTap + apSum) / Tx), 0.0f);

        // The bass setting fades towards 1 as the decay gets shorter: at decay 0 the multiplier is
        // 1, at decay 1 it is the full clamped setting.
        c.bassMultiplier = clampLowFirst (1.0f + (clampLowFirst (p.bassMultiplier, 0.25f, 4.0f) - 1.0f)
                                                     * std::pow (d, 0.65f), 0.25f, 4.0f);
        // The low band's time is 1.02 to 1.14 times T before the bass multiplier. A multiplier of
        // 0.5 at full decay gives 0.57 T, so the low band can also be the shorter one.
        c.lowDecayTime = atLeast ((1.02f + 0.12f * b) * c.bassMultiplier * T, 0.05f);

        const float lo = clampLowFirst (p.feedbackFloor, 0.0f, 0.95f);
        // The bounds stay ordered, lo < hi <= hiLow, and below 1 for any input. Even the highest
        // floor of 0.95 leaves a ceiling between 0.96 and 0.992, and no band reaches unity loop
        // gain.
        const float hi = clampLowFirst (p.feedbackCeiling, lo + 0.01f, 0.992f);
        const float hiLow = clampLowFirst (hi + 0.006f * b, hi, 0.996f);

        // The gain per pass that loses 60 dB in Tx seconds: a 0.16 s loop with Tx = 1.6 s needs
        // 10^-0.3, about 0.5.
        const float gHigh = std::pow (10.0f, -3.0f * c.loopTime / Tx);
        c.highBandTarget = gHigh < lo ? lo : atMost (gHigh, hi);

        const float gLow = std::pow (10.0f, -3.0f * c.loopTime / c.lowDecayTime);
        c.lowBandTarget = clampLowFirst (gLow, lo, hiLow);

        c.diffuserLevel = 0.5f;
    }

    // The limit keeps each allpass from ringing past the decay time.
    void mapTankAllpasses (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        const auto delaysMs = tankAllpassMs (p);
        const float fieldMs[] { p.tankApMs1, p.tankApMs2, p.tankApMs3 };
        const float fieldCoef[] { p.tankApCoef1, p.tankApCoef2, p.tankApCoef3 };

        for (size_t i = 0; i < 3; ++i)
        {
            c.tankApDelay[i] = atLeast (delaysMs[i] * k.msToSamples, 1.0f);
            c.tankApCoef[i] = clampLowFirst (fieldCoef[i], -0.95f, 0.95f);
            // ringGain is what one trip through the delay may keep if the allpass is to fall 60 dB
            // in half the decay time. Divided by the coefficient's size it becomes a factor of at
            // most 1: 50 ms with a half time of 0.5 s gives 0.5, so a coefficient of 0.7 gets 0.72
            // and one of 0.4 gets 1. The 0.0001 prevents a division by zero.
            const float ringGain = std::exp (-sixtyDb * 0.001f * fieldMs[i] / c.decayTimeHalf);
            c.tankApLimit[i] = atMost (ringGain / atLeast (std::abs (fieldCoef[i]), 0.0001f), 1.0f);
        }

        // Some movement remains with the modulation at zero: S = 0 leaves 0.2 of the first scale
        // and 0.28 of the third.
        c.tankApModDepth1 = vyxdsp::finiteOr (p.tankApModScale1 * (0.2f + 1.1f * k.S) * k.msToSamples, 0.0f);
        c.tankApModDepth3 = vyxdsp::finiteOr (p.tankApModScale3 * (0.28f + 1.27f * k.S) * k.msToSamples, 0.0f);
    }

    // The line factors are shared out by index: 0 to 3 for the long taps here, 4 to 8 for the
    // early taps, 9 to 12 for the short taps. Each factor is applied before the clamp, so it can't
    // push a tap past its longest length.
    void mapTankTaps (const Params& p, const Shared& k, const RackReverbEngine::LineFactors& lines,
                      Coefficients& c) noexcept
    {
        const auto& lambda = lines.factors;
        const float tapMs[] { p.tapMs1, p.tapMs2, p.tapMs3, p.tapMs4 };
        for (size_t i = 0; i < 4; ++i)
            c.tankTap[i] = clampLowFirst (lambda[i] * tapMs[i], 1.0f, 350.0f) * k.msToSamples;

        // Two settings make four short taps; the last two are derived from the first two. A
        // shortTapMs1 of 30 ms gives 0.63 * 30 + 5.5 = 24.4 ms for the third, before its line
        // factor. They land in tankTap[4] to tankTap[7].
        const float shortMs[] { lambda[9] * p.shortTapMs1,
                                lambda[10] * p.shortTapMs2,
                                lambda[11] * (0.63f * p.shortTapMs1 + 5.5f),
                                lambda[12] * (0.57f * p.shortTapMs2 + 7.1f) };
        for (size_t i = 0; i < 4; ++i)
            c.tankTap[4 + i] = clampLowFirst (shortMs[i], 0.5f, 220.0f) * k.msToSamples;

        float s1 = clampLowFirst (p.shortTapGain1, 0.0f, 0.9f);
        float s2 = clampLowFirst (p.shortTapGain2, 0.0f, 0.9f);
        // The first two gains together may not exceed 0.95, and scaling keeps their ratio: 0.9 and
        // 0.6 become 0.57 and 0.38. The third gain is signed and isn't counted in the sum.
        if (s1 + s2 > 0.95f)
        {
            const float scale = 0.95f / (s1 + s2);
            s1 *= scale;
            s2 *= scale;
        }
        c.shortTapGain = { s1, s2, clampLowFirst (p.shortTapGain3, -1.0f, 1.0f) };
    }

    void mapInputSection (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        c.inputToneScale = clampLowFirst (p.inputToneScale, 0.22f, 0.995f);

        const float ms[] { p.inApMs1, p.inApMs2, p.inApMs3 };
        const float coef[] { p.inApCoef1, p.inApCoef2, p.inApCoef3 };
        for (size_t i = 0; i < 3; ++i)
        {
            c.inApDelay[i] = atLeast (clampLowFirst (ms[i], 0.05f, 30.0f) * k.msToSamples, 1.0f);
            c.inApCoef[i] = clampLowFirst (coef[i], -0.95f, 0.95f);
        }

        // Input diffusion lengthens and strengthens this allpass together: 1.3 ms and 0.2 at zero,
        // 5.2 ms and 0.62 at full. At 48 kHz the middle setting is 3.25 ms, or 156 samples.
        c.crossApDelay = atLeast ((1.3f + 3.9f * k.c7) * k.msToSamples, 1.0f);
        c.crossApCoef = std::min (0.999f, 0.2f + 0.42f * k.c7);
        c.crossApModDepth = (0.1f + 0.48f * k.S) * k.msToSamples;
    }

    void mapEarlySection (const Params& p, const Shared& k, const RackReverbEngine::LineFactors& lines,
                          Coefficients& c) noexcept
    {
        const float ms[] { p.earlyTapMs1, p.earlyTapMs2, p.earlyTapMs3, p.earlyTapMs4, p.earlyTapMs5 };
        const float gains[] { p.earlyGain1, p.earlyGain2, p.earlyGain3, p.earlyGain4, p.earlyGain5 };
        for (size_t i = 0; i < 5; ++i)
        {
            c.earlyTap[i] = clampLowFirst (lines.factors[4 + i] * ms[i], 0.1f, 40.0f) * k.msToSamples;
            c.earlyGain[i] = unit (gains[i]);
        }

        // The shape control shifts the early level by -0.02 to +0.08 and leaves it unchanged at
        // 0.2.
        c.earlyLevelTarget = unit (p.earlyLevel - 0.02f + 0.1f * k.c15);
        c.earlyCrossGain = clampLowFirst (p.earlyCrossGain, -1.0f, 1.0f);
    }

    void mapTailLine (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        const float msToSamples = k.msToSamples, d = k.d, S = k.S, U = k.U, b = c.decayShape;

        const float lengthMs = clampLowFirst (p.tailLengthMs, 60.0f, 480.0f);
        c.tailTap[0] = lengthMs * msToSamples;
        // The other two taps are fractions of the first, so they stay inside the line's length at
        // any setting.
        c.tailTap[1] = 0.62f * c.tailTap[0];
        c.tailTap[2] = 0.84f * c.tailTap[0];

        // 95 + 63 U is the sum of the two tail allpass delays set below, (38 + 28 U) + (57 + 35
        // U). Change one and the other has to follow, or the tail's feedback is worked out for the
        // wrong loop length.
        c.tailLoopTime = atLeast ((c.tailTap[0] + (95.0f + 63.0f * U) * msToSamples) / k.rate, 0.001f);
        // The tail may last at most 0.6 of the main decay time: with 2 s it is held to 1.2 s even
        // if the setting asks for 3.
        c.tailDecay = atLeast (std::min (0.6f * c.decayTime, clampLowFirst (p.tailDecaySec, 0.4f, 20.0f)), 0.02f);
        c.tailFeedbackTarget = atMost (std::pow (10.0f, -3.0f * c.tailLoopTime / c.tailDecay), 0.95f);
        // Send and level both drop with short decays, to about 0.63 and 0.64 of their settings at
        // decay 0, and reach the full settings at decay 1.
        c.tailSendTarget = unit (unit (p.tailSend) * (0.7f + 0.3f * d) * (0.9f + 0.1f * b));
        c.tailLevelTarget = unit (unit (p.tailLevel) * (0.7f + 0.3f * d) * (0.92f + 0.08f * b));

        c.tailApDelay = { atLeast ((38.0f + 28.0f * U) * msToSamples, 1.0f),
                          atLeast ((57.0f + 35.0f * U) * msToSamples, 1.0f) };
        c.tailApCoef = { clampLowFirst (0.48f + 0.3f * U, -0.999f, 0.999f),
                         clampLowFirst (0.42f + 0.31f * U, -0.999f, 0.999f) };
        c.tailApScale = { 0.9f + 0.18f * U, 0.88f + 0.18f * U };
        c.tailApModDepth = (0.02f + 0.08f * S) * msToSamples;

        c.tailLowpass = clampLowFirst ((1.0f + 0.18f * b) * (0.08f + 0.2f * unit (p.tailTone)), 0.03f, 0.45f);
    }

    void mapSideAllpasses (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        const float msToSamples = k.msToSamples, c15 = k.c15;
        c.sideApDelay = { atLeast (clampLowFirst (p.sideApMs1, 0.1f, 24.0f) * msToSamples, 1.0f),
                          atLeast (clampLowFirst (p.sideApMs2, 0.1f, 20.0f) * msToSamples, 1.0f),
                          atLeast (clampLowFirst (p.sideApMs3, 0.1f, 12.0f) * msToSamples, 1.0f) };
        c.sideApCoef = { clampLowFirst (p.sideApCoef1, -0.95f, 0.95f),
                         clampLowFirst (p.sideApCoef2, -0.9f, 0.9f),
                         clampLowFirst (p.sideApCoef3, -0.9f, 0.9f) };
        // Shape moves the outer two scales in the same direction, while the middle one stays at 1.
        c.sideApScale = { 0.95f + 0.13f * c15, 1.0f, 0.92f + 0.18f * c15 };
        c.sideApModDepth = (0.05f + 0.2f * k.S) * msToSamples;
    }

    void mapOutputStage (const Params& p, const Shared& k, Coefficients& c) noexcept
    {
        const float c14 = k.c14, c15 = k.c15, rate = k.rate;
        const float b12 = std::pow (c.decayShape, 1.2f);

        // Shape shifts this level by -0.04 to +0.12, with no change at 0.25.
        c.sideTapLevelTarget = unit (p.sideTapLevel - 0.04f + 0.16f * c15);
        c.directTapLevelTarget = clampLowFirst (p.directTapLevel, -1.0f, 1.0f);

        const float li = unit (p.sideToneMix + 0.02f + 0.08f * c15);
        const float ct = unit (p.outToneMix + 0.08f * c15);
        c.sideToneMixTarget = li;
        c.outToneMixTarget = ct;

        // More tone mix and a lower tone balance both darken the sound, and a long decay opens it
        // again. The side cutoff spans 1100 to 11000 Hz, the output cutoff 1700 to 16700 Hz.
        c.sideLowpassHz = 9800.0f - 8700.0f * (0.55f * li + 0.45f * (1.0f - c14)) + 1200.0f * b12;
        c.outLowpassHz = 14500.0f - 12800.0f * (0.55f * ct + 0.45f * (1.0f - c14)) + 2200.0f * b12;
        c.highPassHz = 2500.0f + 3000.0f * unit (p.presence);

        // One-pole coefficient for a cutoff in Hz: 1100 Hz at 48 kHz gives 1 - exp (-0.144), about
        // 0.134. The outer clamp keeps the filter from freezing at 0 or passing its input
        // unfiltered at 1.
        const auto onePole = [rate] (float hz)
        {
            const float f = clampLowFirst (hz, 20.0f, 20000.0f);
            return clampLowFirst (1.0f - std::exp (-twoPiF * f / atLeast (rate, 1.0f)), 0.001f, 0.999f);
        };
        c.sideLowpass = onePole (c.sideLowpassHz);
        c.outLowpass = onePole (c.outLowpassHz);
        c.highPass = onePole (c.highPassHz);
    }
}

// The steps run in this order: later ones read the decay shape and times the earlier ones wrote.
RackReverbEngine::Coefficients RackReverbEngine::computeCoefficients (const Params& p, float rate,
                                                                      const LineFactors& lines) noexcept
{
    // Filled by position, so the order has to match the fields of Shared.
    const Shared k { rate, 0.001f * rate,
                     unit (p.decay), 0.65f * unit (p.modDepth), unit (p.inputDiffusion),
                     unit (p.toneBalance), unit (p.shape), unit (p.tailDiffusion) };

    Coefficients c;
    mapDirectControls (p, k, c);
    mapDecayShape (k, c);
    mapDecayTime (p, k, c);
    mapTankLoop (p, k, c);
    mapTankAllpasses (p, k, c);
    mapTankTaps (p, k, lines, c);
    mapInputSection (p, k, c);
    mapEarlySection (p, k, lines, c);
    mapTailLine (p, k, c);
    mapSideAllpasses (p, k, c);
    mapOutputStage (p, k, c);
    return c;
}

//==================================================================================================
void RackReverbEngine::updateCoefficients() noexcept
{
    coeffs = computeCoefficients (params, (float) sampleRate, lines);
    stereoFrameValid = monoFrameValid = false;
    straightStepsKnown = false;
    applyCoefficients();
    // The diffusers come after the new record is stored, since mapDiffuser reads its decay times
    // from coeffs.
    mapDiffuser (diffuserL);
    mapDiffuser (diffuserR);
}

// Each tap is weighted by the decay over all stages up to and including its own, each coefficient
// by its own stage alone. With stages of 480 samples at 48 kHz and a decay of 1 s, the first two
// gains are 0.55 * 10^-0.03 = 0.51 and 0.48 * 10^-0.06 = 0.42.
void RackReverbEngine::mapDiffuser (ReverbDiffuserBank& bank) noexcept
{
    static constexpr float tapWeights[] { 0.55f, 0.48f, 0.42f, 0.36f };
    const auto bankRate = (float) bank.getSampleRate();
    float cumulative = 0.0f;

    for (int k = 0; k < 4; ++k)
    {
        const float length = bank.getStageLength (k);
        cumulative += length;
        bank.setTapGain (k, tapWeights[k] * std::pow (10.0f, -3.0f * cumulative / (bankRate * coeffs.decayTimeX)));
        // The magnitude is capped at 0.55, and the bank supplies the sign. A 10 ms stage hits the
        // cap at a decay of 1 s (0.87) but gets 0.25 at 0.1 s.
        bank.setCoefficient (k, bank.getSign (k)
                                    * std::min (std::exp (-sixtyDb * length / (coeffs.decayTimeHalf * bankRate)), 0.55f));
    }
}

// Levels, gains and tap lengths become smoother targets, while allpass delays and coefficients go
// straight to their objects. The rest, such as the modulation depths, tankApLimit and the filter
// coefficients, is not passed on here and stays in coeffs.
void RackReverbEngine::applyCoefficients() noexcept
{
    const auto& c = coeffs;
    auto& s = controls;
    const auto target = [] (Smoothed& sv, float value) { vyxdsp::setTarget (sv, value); };

    target (s.dry, c.dryTarget);
    target (s.wet, c.wetTarget);
    target (s.outputGain, c.outputGainTarget);
    target (s.width, c.widthTarget);
    target (s.earlyTrim, c.earlyTrimTarget);
    target (s.inputDiffusion, c.inputDiffusionTarget);
    target (s.tankDiffusion, c.tankDiffusionTarget);
    target (s.lfoRate, c.lfoRateTarget);
    target (s.modDepth, c.modDepthTarget);
    target (s.crossover, c.crossoverTarget);
    target (s.inputTone, c.inputToneTarget);
    target (s.toneBalance, c.toneBalanceTarget);
    target (s.shape, c.shapeTarget);
    target (s.presence, c.presenceTarget);
    target (s.inputGain, c.inputGainTarget);
    target (s.tankLowpassBase, c.tankLowpassBaseTarget);
    target (s.predelay, c.predelayTarget);
    target (s.decayShape, c.decayShapeTarget);
    target (s.injection, c.injectionTarget);
    target (s.highBand, c.highBandTarget);
    target (s.lowBand, c.lowBandTarget);
    target (s.earlyLevel, c.earlyLevelTarget);
    target (s.tailFeedback, c.tailFeedbackTarget);
    target (s.tailSend, c.tailSendTarget);
    target (s.tailLevel, c.tailLevelTarget);
    target (s.sideTapLevel, c.sideTapLevelTarget);
    target (s.directTapLevel, c.directTapLevelTarget);
    target (s.sideToneMix, c.sideToneMixTarget);
    target (s.outToneMix, c.outToneMixTarget);

    // These targets are lengths in samples, not levels.
    target (s.loopTap, c.loopTap);
    for (size_t k = 0; k < 8; ++k) target (s.tankTap[k], c.tankTap[k]);
    for (size_t k = 0; k < 5; ++k) target (s.earlyTap[k], c.earlyTap[k]);
    for (size_t k = 0; k < 3; ++k) target (s.tailTap[k], c.tailTap[k]);

    for (size_t k = 0; k < 3; ++k)
    {
        tankAllpass[k].setDelay (c.tankApDelay[k]);
        tankAllpass[k].setCoefficient (c.tankApCoef[k]);
        inputAllpass[k].setDelay (c.inApDelay[k]);
        inputAllpass[k].setCoefficient (c.inApCoef[k]);
        sideAllpass[k].setDelay (c.sideApDelay[k]);
        sideAllpass[k].setCoefficient (c.sideApCoef[k]);
    }
    for (size_t k = 0; k < 2; ++k)
    {
        tailAllpass[k].setDelay (c.tailApDelay[k]);
        tailAllpass[k].setCoefficient (c.tailApCoef[k]);
    }
    crossAllpass.setDelay (c.crossApDelay);
    crossAllpass.setCoefficient (c.crossApCoef);
}
