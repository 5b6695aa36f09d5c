/*
 * Compresses a signal in place: a peak detector follows the input, samples whose level is over the
 * threshold are turned down by a power of the excess, and makeup, output level and a tanh clip
 * follow. beginBlock derives the threshold and gain targets from the settings and reuses them
 * until a setting moves, and endBlock applies the later stages. processPair does the same for two
 * pedals in SIMD lanes, taking the later stages into its loop when no gain is ramping. prepare has
 * to run first, as the detector's constants depend on the sample rate.
 */
#include "SnapPedal.h"
#include "../chain/LaneMath.h"

#include <cmath>

void SnapPedal::prepare (const juce::dsp::ProcessSpec& mono)
{
    for (auto* g : { &snapMakeup, &snapLevel })
        g->gain.prepare (mono);

    detectorExpFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / mono.sampleRate;
    // Needs the factor just set. At 44.1 kHz that is about -0.1425, so a 1 ms attack gives exp
    // (-0.1425), about 0.867.
    setDetectorConstants();
    snapDetector.reset();

    for (auto* g : { &snapMakeup, &snapLevel })
        g->gain.setRampDurationSeconds (0.023f);
    // NaN equals nothing, so this one field is enough to make beginBlock's comparison fail.
    curveSensitivity = std::numeric_limits<float>::quiet_NaN();
}

void SnapPedal::reset() noexcept
{
    snapDetector.reset();
    snapMakeup.restart();
    snapLevel.restart();
    curveSensitivity = std::numeric_limits<float>::quiet_NaN();
}

void SnapPedal::follow (const SnapPedal& leader) noexcept
{
    snapMakeup = leader.snapMakeup;
    snapLevel = leader.snapLevel;
    snapDetector = leader.snapDetector;
    curveSensitivity = std::numeric_limits<float>::quiet_NaN();
}

void SnapPedal::setDetectorConstants() noexcept
{
    const auto constant = [this] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (detectorExpFactor / ms); };
    snapDetector.attack = constant (detectorAttackMs);
    snapDetector.release = constant (detectorReleaseMs);
}

void SnapPedal::updateDetectorTimes (float snap) noexcept
{
    const auto d = juce::jlimit (0.0f, 100.0f, vyxdsp::finiteOr (snap, 0.0f)) / 100.0f;

    if (d <= 0.5f)
    {
        // The two halves meet at d = 0.5 with 3 ms and 180 ms. The attack runs from 1 to 40 ms
        // over the whole knob and the release from 30 to 500 ms.
        detectorAttackMs = 4.0f * d + 1.0f;
        detectorReleaseMs = 300.0f * d + 30.0f;
    }
    else
    {
        detectorAttackMs = 74.0f * (d - 0.5f) + 3.0f;
        detectorReleaseMs = 640.0f * (d - 0.5f) + 180.0f;
    }

    setDetectorConstants();
}

SnapPedal::Curve SnapPedal::beginBlock (const EngineSettings& settings) noexcept
{
    if (settings.snapSensitivity == curveSensitivity && settings.snapSnap == curveSnap && settings.snapOutputDb == curveOutputDb)
        return lastCurve;

    return newCurve (settings);
}

SnapPedal::Curve SnapPedal::newCurve (const EngineSettings& settings) noexcept
{
    const auto sensitivity = settings.snapSensitivity;
    // Sensitivity 0 puts the threshold at -10 dB and 10 puts it at -40 dB; the upper half of snap
    // lowers it by up to 6 dB more. Sensitivity 5 with snap 75 gives -25 - 3 = -28 dB.
    auto threshold = (-30.0f * sensitivity) / 10.0f - 10.0f;
    const auto snap = juce::jlimit (0.0f, 100.0f, settings.snapSnap);

    if (snap > 50.0f)
        threshold -= 6.0f * (snap - 50.0f) / 50.0f;

    snapMakeup.setDecibels (9.0f * sensitivity / 10.0f + 3.0f);
    snapLevel.setDecibels (settings.snapOutputDb - 2.0f);

    // Above the threshold the gain is 10^(-(5/6) (20 log10 (level) - threshold) / 20), i.e.
    // (level / thresholdLevel)^(-5/6); at or below it, exactly 1. Clearly below, the samples skip
    // the power (the margin is far wider than its rounding).
    const auto thresholdLevel = thresholdLevelOf.get (threshold, [] (float t) { return std::pow (10.0f, t / 20.0f); });
    curveSensitivity = sensitivity;
    curveSnap = settings.snapSnap;
    curveOutputDb = settings.snapOutputDb;
    // Storing the reciprocal lets the sample loops multiply instead of divide.
    lastCurve = { thresholdLevel * 0.999f, 1.0f / thresholdLevel };
    return lastCurve;
}

// The negated test is also true for a NaN, so that state is cleared as well.
void SnapPedal::snapDetectorToZero() noexcept
{
    // The framework's snap of its detector state to zero.
    if (! (snapDetector.y < -1.0e-8f || snapDetector.y > 1.0e-8f))
        snapDetector.y = 0.0f;
}

// The clip comes last, so a higher makeup or output level also drives it harder.
void SnapPedal::endBlock (float* x, int numSamples) noexcept
{
    snapDetectorToZero();
    snapMakeup.process (x, numSamples);
    snapLevel.process (x, numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[i] = vyxdsp::fastTanh (1.8f * x[i]);
}

void SnapPedal::process (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    const auto curve = beginBlock (settings);

    for (int i = 0; i < numSamples; ++i)
    {
        // The detector only ever sees finite input, so one bad sample cannot poison it.
        const auto e = snapDetector.processSample (vyxdsp::finiteOr (x[i], 0.0f));
        // The small floor keeps the level above 0 in silence.
        const auto level = e + 1.0e-9f;
        if (level < curve.surelyBelow)
            continue;
        // The exponent -5/6 makes a 6:1 ratio: 12 dB over the threshold is cut by 10 dB and leaves
        // 2 dB. Between surelyBelow and the threshold, over stays below 1 and the sample is
        // unchanged.
        const auto over = level * curve.overScale;
        if (over > 1.0f)
            x[i] *= over < 1.0e6f ? vyxdsp::fastPow (over, -0.8333333f) : 0.0f;   // 120 dB over: silence
    }

    endBlock (x, numSamples);
}

#if VYX_LANES_SSE
void SnapPedal::processPair (SnapPedal& a, SnapPedal& b, float* x0, float* x1, int numSamples,
                             const EngineSettings& settings) noexcept
{
    namespace lanes = vyxdsp::lanes;

    const auto curve = a.beginBlock (settings);
    // The returned curve equals a's and is dropped, but the call is needed to set b's own makeup
    // and level targets. Both calls precede the settled test, since new targets can start a ramp.
    b.beginBlock (settings);

    lanes::PeakFollowers detectors (a.snapDetector, b.snapDetector);
    const auto surelyBelow = _mm_set1_ps (curve.surelyBelow);
    const auto overScale = _mm_set1_ps (curve.overScale);
    const auto one = _mm_set1_ps (1.0f);

    // With both pedals' makeup and level settled, their gains and the clip join the loop.
    const bool settled = ! (a.snapMakeup.gain.isSmoothing() || b.snapMakeup.gain.isSmoothing()
                            || a.snapLevel.gain.isSmoothing() || b.snapLevel.gain.isSmoothing());
    const auto makeup = lanes::pair (a.snapMakeup.gain.getGainLinear(), b.snapMakeup.gain.getGainLinear());
    const auto level = lanes::pair (a.snapLevel.gain.getGainLinear(), b.snapLevel.gain.getGainLinear());
    const auto drive = _mm_set1_ps (1.8f);

    const auto run = [&] (auto settledTag)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto v = lanes::load (x0, x1, i);
            const auto detected = _mm_add_ps (detectors.process (lanes::finiteOrZero (v)), _mm_set1_ps (1.0e-9f));
            const auto below = _mm_cmplt_ps (detected, surelyBelow);

            // Only the two low lanes carry audio, hence the mask of 3. The power is skipped when
            // both are below.
            if ((_mm_movemask_ps (below) & 3) != 3)
            {
                // A lane below the threshold keeps its sample as it is; one far over it falls silent.
                const auto over = _mm_mul_ps (detected, overScale);
                const auto reduces = _mm_andnot_ps (below, _mm_cmpgt_ps (over, one));
                const auto inRange = _mm_cmplt_ps (over, _mm_set1_ps (1.0e6f));
                // The mask turns the gain into 0 for a lane 120 dB or more over, like the scalar
                // branch.
                const auto gain = _mm_and_ps (inRange, lanes::fastPow (over, -0.8333333f));
                v = _mm_or_ps (_mm_and_ps (reduces, _mm_mul_ps (v, gain)), _mm_andnot_ps (reduces, v));
            }

            // The gains multiply in endBlock's order, makeup then level, to round the same way.
            if constexpr (decltype (settledTag)::value)
                v = lanes::fastTanh (_mm_mul_ps (drive, _mm_mul_ps (_mm_mul_ps (v, makeup), level)));

            lanes::store (x0, x1, i, v);
        }
    };

    if (settled)
        run (std::true_type{});
    else
        run (std::false_type{});

    // The states must be back in the pedals before snapDetectorToZero or endBlock touches them.
    detectors.store (a.snapDetector, b.snapDetector);

    if (settled)
    {
        // The loop has already applied gains and clip, so endBlock here would apply them twice;
        // only its detector step remains.
        a.snapDetectorToZero();
        b.snapDetectorToZero();
        return;
    }

    // While a gain ramps, the loop has only compressed, and each pedal finishes its own samples
    // here.
    a.endBlock (x0, numSamples);
    b.endBlock (x1, numSamples);
}
#endif
