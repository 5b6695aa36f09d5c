/*
 * Distorts mono audio in place through one of two paths, or through both while a mode change
 * crossfades. Each block has three steps: beginBlock turns the settings into targets, fade flags
 * and filter designs, the sample loop runs, and endBlock settles a finished fade and applies the
 * level if the loop did not. The drive glides through a smoother, and its current value is mapped
 * to a small set of gains and limits used by both paths. beginBlock skips most of its work when
 * nothing moved, so code that changes this state from outside has to clear settledDriveKnob.
 * processPair runs two pedals in SSE lanes when their modes or fades agree.
 */
#include "ZovezPedal.h"
#include "../chain/FilterDesigns.h"
#include "../chain/LaneMath.h"

#include <cmath>
#include <cstring>

void ZovezPedal::prepare (const juce::dsp::ProcessSpec& mono)
{
    for (auto* f : { &zovezLowCut, &zovezLowPeak, &zovezLowShelf, &zovezMidPeak, &zovezHighPeak, &zovezHighPeakWide })
        f->prepare (mono);

    zovezLevel.gain.prepare (mono);
    // With no ramp length a new level is a step, not a glide.
    zovezLevel.gain.setRampDurationSeconds (0.0);
    levelKnobDb = std::numeric_limits<float>::quiet_NaN();
    settledDriveKnob = false;

    lastSampleRate = mono.sampleRate;

    // 30 ms is about 1440 samples at 48 kHz.
    for (auto* s : { &zovezDriveSmoother, &zovezModeFade })
        s->reset (lastSampleRate, 0.030);
    // Both start at rest: the drive agrees with the knob value set below, and the fade sits at 1,
    // its value whenever no fade runs.
    zovezDriveSmoother.setCurrentAndTargetValue (0.0f);
    zovezModeFade.setCurrentAndTargetValue (1.0f);

    zovezSlew = 0.0f;
    zovezDriveKnob = 0.0f;
    zovezModeRequested = zovezMode = zovezModeFading = zovezModeFrom = zovezModeTo = false;
    // Marks that no drive has been designed yet, far outside the 0 to 10 range. updateKnobFilters
    // replaces it below, unless the sample rate is not positive and it returns early.
    zovezKnobFilterDrive = -1000.0f;

    // The knob filters start flat until the drive designs them.
    designFixedFilters (false);
    for (auto* f : { &zovezLowShelf, &zovezHighPeak, &zovezHighPeakWide })
        setBiquadCoefficients (*f, vyxdsp::FilterDesigns::passThrough());

    // About +0.5 dB for mode true; the next one is -5 dB for mode false.
    zovezOutputGain1 = 1.0592537f;
    zovezOutputGain0 = 0.5623413f;
    updateKnobFilters (zovezDriveKnob);
}

void ZovezPedal::reset() noexcept
{
    zovezLevel.restart();
    levelKnobDb = std::numeric_limits<float>::quiet_NaN();
    settledDriveKnob = false;
    zovezModeFade.setCurrentAndTargetValue (1.0f);
    // A pending or half-finished change takes effect at once, without a crossfade, because the
    // states it would blend are being cleared.
    zovezMode = zovezModeFrom = zovezModeTo = zovezModeRequested;
    zovezModeFading = false;
    resetInputFilters();
    resetToneFilters();

    zovezDriveKnob = juce::jlimit (0.0f, 10.0f, vyxdsp::finiteOr (zovezDriveKnob, 0.0f));
    // Jumps to the last knob value, so no glide from before the reset carries on.
    zovezDriveSmoother.setCurrentAndTargetValue (zovezDriveKnob);
    updateKnobFilters (zovezDriveKnob);
}

void ZovezPedal::follow (const ZovezPedal& leader) noexcept
{
    // The filter states and the knob filters' design stay this chain's own.
    zovezLevel = leader.zovezLevel;
    // This and settledDriveKnob describe the state from before the copy. Clearing them makes the
    // next beginBlock work everything through against the copied values.
    levelKnobDb = std::numeric_limits<float>::quiet_NaN();
    settledDriveKnob = false;
    // zovezKnobFilterDrive is not taken along: it records the drive this pedal's own filters were
    // designed for, and followDriveAndMode needs it to notice that the copied drive differs.
    zovezDriveSmoother = leader.zovezDriveSmoother;
    zovezModeFade = leader.zovezModeFade;
    // The slew limiter's position is part of the running signal, yet unlike the filter states it
    // does come from the leader.
    zovezSlew = leader.zovezSlew;
    zovezOutputGain1 = leader.zovezOutputGain1;
    zovezOutputGain0 = leader.zovezOutputGain0;
    zovezDriveKnob = leader.zovezDriveKnob;
    zovezModeRequested = leader.zovezModeRequested;
    zovezMode = leader.zovezMode;
    zovezModeFading = leader.zovezModeFading;
    zovezModeFrom = leader.zovezModeFrom;
    zovezModeTo = leader.zovezModeTo;
}

//==================================================================================================
void ZovezPedal::redesignFixedFilters() noexcept
{
    designFixedFilters (true);
    settledDriveKnob = false;
}

// keepState also picks the scope: true remakes the knob filters as well, false leaves them to the
// caller.
void ZovezPedal::designFixedFilters (bool keepState) noexcept
{
    // Falls back to 44100 Hz while no positive rate is set, so the fixed filters get a usable
    // design even then.
    const auto fs = designRate();
    const auto lowCut = vyxdsp::FilterDesigns::highPass (fs, 15.0f, 1.0f);
    const auto lowPeak = vyxdsp::FilterDesigns::peak (fs, 45.0f, 0.1f, 5.0f);
    const auto midPeak = vyxdsp::FilterDesigns::peak (fs, 1500.0f, 0.707f, 2.0f);

    if (keepState)
    {
        vyxdsp::FilterDesigns::assign (zovezLowCut, lowCut);
        vyxdsp::FilterDesigns::assign (zovezLowPeak, lowPeak);
        vyxdsp::FilterDesigns::assign (zovezMidPeak, midPeak);
        // Remakes the knob filters for the drive they already have, which during a glide is not
        // the knob's target. The knob value serves only while the sentinel shows that nothing was
        // designed.
        updateKnobFilters (zovezKnobFilterDrive > -1000.0f ? zovezKnobFilterDrive : zovezDriveKnob);
    }
    else
    {
        setBiquadCoefficients (zovezLowCut, lowCut);
        setBiquadCoefficients (zovezLowPeak, lowPeak);
        setBiquadCoefficients (zovezMidPeak, midPeak);
    }
}

void ZovezPedal::updateKnobFilters (float drive) noexcept
{
    const auto fs = lastSampleRate;

    // Written as a negation so that a NaN rate returns too, leaving the filters and the recorded
    // drive unchanged.
    if (! (fs > 0.0))
        return;

    const auto d = vyxdsp::finiteOr (drive, 0.0f);
    const auto k = juce::jlimit (0.0f, 1.0f, d / 10.0f);

    // At drive 5, k is 0.5: the wide peak gets 1.5 dB, the narrow one 3.5 dB and the shelf 3 dB.
    // At drive 0 only the narrow peak's 2 dB remain.
    vyxdsp::FilterDesigns::assign (zovezHighPeakWide, vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.3f, 3.0f * k));
    vyxdsp::FilterDesigns::assign (zovezHighPeak, vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.707f, 3.0f * k + 2.0f));
    vyxdsp::FilterDesigns::assign (zovezLowShelf, vyxdsp::FilterDesigns::lowShelf (fs, 90.0f, 0.3f, 6.0f * k));
    // Records what was designed, so that followDriveAndMode can tell how far the drive has moved
    // since.
    zovezKnobFilterDrive = d;
}

// Clears the filters of mode false only; resetToneFilters does the same for mode true.
void ZovezPedal::resetInputFilters() noexcept
{
    vyxdsp::FilterDesigns::clear (zovezLowCut);
    vyxdsp::FilterDesigns::clear (zovezLowPeak);
}

void ZovezPedal::resetToneFilters() noexcept
{
    vyxdsp::FilterDesigns::clear (zovezLowShelf);
    vyxdsp::FilterDesigns::clear (zovezMidPeak);
    vyxdsp::FilterDesigns::clear (zovezHighPeak);
    vyxdsp::FilterDesigns::clear (zovezHighPeakWide);
    // The limiter's last output belongs to mode true's state; left over, it would make the path
    // start by slewing away from an old sample.
    zovezSlew = 0.0f;
}

//==================================================================================================
ZovezPedal::ZovezDrive ZovezPedal::zovezDriveCurve (float drive) noexcept
{
    const auto scaled = drive / 10.0f;
    // Reaches 1 at drive 4.5 and about 2.22 at drive 10. Drives outside 0 to 10 act like the
    // nearer end.
    const auto u = scaled < 0.0f ? 0.0f : std::min (1.0f, scaled) / 0.45f;
    const auto m = juce::jlimit (0.0f, 1.0f, u);
    // Two straight pieces that meet at 0.25 when m is 0.5: gentle up to drive 2.25, three times as
    // steep from there to 4.5, where w reaches 1 and stays.
    const auto w = m < 0.5f ? 0.5f * m : 1.5f * (m - 0.5f) + 0.25f;
    const auto e = std::max (u - 1.0f, 0.0f);
    // Past drive 4.5 only p still grows. The power of 1.5 has zero slope at e = 0, so the extra
    // gain sets in without a kink; at drive 10, e is about 1.22 and p about 2.49.
    const auto p = 1.0f + 1.1f * e * std::sqrt (e);

    ZovezDrive curve;
    // Drive 0 gives 1, drive 4.5 gives 13 and drive 10 about 32.3.
    curve.driveFalse = (1.0f + 12.0f * w) * p;
    curve.driveTrue = (1.0f + 7.0f * w) * p;
    curve.compensation = 1.0f / (1.0f + 0.4f * w * p);
    // The largest step per sample: 0.5 at drive 0, about 0.024 at drive 4.5 and about 0.01 at
    // drive 10, so more drive rounds off fast edges more.
    curve.slewLimit = 0.5f / (1.0f + 20.0f * w * p);
    curve.wet = w;
    return curve;
}

const ZovezPedal::ZovezDrive& ZovezPedal::settledDriveCurve (float drive) noexcept
{
    // The curve depends on nothing but its argument, so this cache needs no clearing on reset,
    // follow or a rate change. Comparing bits also lets a repeated NaN match itself.
    if (std::memcmp (&drive, &settledCurveDrive, sizeof drive) != 0)
    {
        settledCurveDrive = drive;
        settledCurve = zovezDriveCurve (drive);
    }
    return settledCurve;
}

// Advances only the chosen mode's filters, and the slew position only in mode true. During a fade
// it is therefore called once per mode for each sample.
float ZovezPedal::zovezPath (bool mode, float input, const ZovezDrive& drive) noexcept
{
    // Per-sample filters have no snap to zero: keep a non-finite sample out of their state.
    const auto v = vyxdsp::finiteOr (input, 0.0f);

    if (! mode)
    {
        auto s = zovezLowPeak.processSample (zovezLowCut.processSample (v));
        // Limiting before the gain bounds the polynomial's input to plus or minus driveFalse,
        // however loud the filtered signal is.
        s = juce::jlimit (-1.0f, 1.0f, s) * drive.driveFalse;
        const auto s2 = s * s;
        const auto s3 = s2 * s;
        // The squared term makes the halves unequal: s = 1 gives 1 - 0.6 + 0.4 + 0.2 = 1, but s =
        // -1 gives -0.6.
        return vyxdsp::fastTanh (s + 0.2f * s2 - 0.6f * s3 + 0.4f * s3 * s2) * zovezOutputGain0;
    }

    const auto s = zovezHighPeak.processSample (zovezMidPeak.processSample (zovezLowShelf.processSample (v)));
    const auto limit = drive.slewLimit;

    // The output follows s by at most limit per sample. From 0.2 with a limit of 0.1, s = 0.5
    // gives 0.3, s = -0.5 gives 0.1 and s = 0.25 is reached exactly.
    if (s < zovezSlew - limit)
        zovezSlew = zovezSlew - limit;
    else
        zovezSlew = std::min (zovezSlew + limit, s);

    const auto z = zovezSlew * drive.driveTrue;
    // The negative half gets only 0.7 of the drive, so it saturates later than the positive one.
    const auto t = zovezSlew > 0.0f ? vyxdsp::fastTanh (z) : vyxdsp::fastTanh (0.7f * z);
    // Blends the compensated tanh with s from before the slew limiter. At drive 0, wet is 0 and
    // only s passes; from drive 4.5 up only the shaped signal does.
    return zovezHighPeakWide.processSample (t * drive.compensation * drive.wet + (1.0f - drive.wet) * s)
           * zovezOutputGain1;
}

void ZovezPedal::followModeRequest() noexcept
{
    // A new request during a fade settles the fade on the mode it is closer to, then fades anew.
    if (zovezModeFading && zovezModeRequested != zovezModeTo)
    {
        // Say a fade from false to true is asked to go back. At 0.3 it settles on false and no new
        // fade is needed; at 0.7 it settles on true and then fades from there.
        zovezMode = zovezModeFade.getCurrentValue() < 0.5f ? zovezModeFrom : zovezModeTo;
        zovezModeFading = false;
        zovezModeFade.setCurrentAndTargetValue (1.0f);
    }

    if (! zovezModeFading && zovezModeRequested != zovezMode)
    {
        zovezModeFrom = zovezMode;
        zovezModeTo = zovezModeRequested;
        // The value is first put at 0 and then aimed at 1, so each fade runs its full length from
        // the old mode.
        zovezModeFade.setCurrentAndTargetValue (0.0f);
        zovezModeFade.setTargetValue (1.0f);
        zovezModeFading = true;

        // The path being entered may have stood idle and still hold states from earlier audio, so
        // it starts cleared. The path being left keeps its states, as it goes on sounding through
        // the fade.
        if (zovezModeTo)
            resetToneFilters();
        else
            resetInputFilters();
    }
}

// Has to run before the samples, whose loop relies on the targets and flags set here. The result
// says only whether the drive glides; a fade may be running even when it is false.
bool ZovezPedal::beginBlock (const EngineSettings& settings) noexcept
{
    // The level follows the path, so its target may be set before the samples; the same knob
    // leaves it where it is.
    if (! (settings.zovezLevelDb == levelKnobDb))
    {
        levelKnobDb = settings.zovezLevelDb;
        zovezLevel.setDecibels (levelKnobDb);
    }

    // The same drive and mode after a block whose drive stood still find everything where the last
    // block left it: the mode request is followed, the target set, the knob filters designed.
    if (settledDriveKnob && settings.zovezType == zovezModeRequested
        && std::memcmp (&settings.zovezDrive, &settledDriveSetting, sizeof settledDriveSetting) == 0)
        return false;

    return followDriveAndMode (settings);
}

bool ZovezPedal::followDriveAndMode (const EngineSettings& settings) noexcept
{
    // A non-finite setting counts as 0, so the smoother and the filter designs get a number from 0
    // to 10.
    zovezDriveKnob = juce::jlimit (0.0f, 10.0f, vyxdsp::finiteOr (settings.zovezDrive, 0.0f));
    zovezModeRequested = settings.zovezType;
    // Needs the request stored just above, and comes before trueInvolved, which reads the fade
    // flags it may change.
    followModeRequest();

    vyxdsp::setTarget (zovezDriveSmoother, zovezDriveKnob);

    // The knob filters are heard only in mode true, so a pedal resting in mode false skips their
    // design. When mode true is requested, the difference test below catches up before the first
    // sample.
    const bool trueInvolved = zovezModeRequested || (zovezModeFading && (zovezModeFrom || zovezModeTo));

    // During a glide the filters are remade at most once per block, for the drive at the block's
    // start, and only after a move of more than 0.01.
    if (trueInvolved && std::abs (zovezDriveSmoother.getCurrentValue() - zovezKnobFilterDrive) > 0.01f)
        updateKnobFilters (zovezDriveSmoother.getCurrentValue());

    // Taken before the samples run, so a glide that ends inside this block still counts as moving.
    // The next block then does the full work once more and can design the filters for the final
    // drive.
    const bool moving = zovezDriveSmoother.isSmoothing();
    settledDriveKnob = ! moving;
    // The raw setting is kept, not the limited one, because beginBlock compares raw settings bit
    // by bit.
    settledDriveSetting = settings.zovezDrive;
    return moving;
}

void ZovezPedal::runSamples (float* x, int numSamples, bool driveMoving) noexcept
{
    // Serves the whole block when the drive stands still; while it glides, the loop works the
    // curve out again for each sample.
    auto drive = zovezDriveCurve (zovezDriveSmoother.getCurrentValue());

    for (int i = 0; i < numSamples; ++i)
    {
        if (driveMoving)
            drive = zovezDriveCurve (zovezDriveSmoother.getNextValue());

        if (zovezModeFading)
        {
            const auto f = zovezModeFade.getNextValue();
            const auto a = zovezPath (zovezModeFrom, x[i], drive);
            const auto b = zovezPath (zovezModeTo, x[i], drive);
            // Both paths were fed the same x[i] before it is overwritten here. With f = 0.25 the
            // result is three quarters of a and one quarter of b.
            x[i] = a + f * (b - a);
        }
        else
        {
            x[i] = zovezPath (zovezMode, x[i], drive);
        }
    }
}

void ZovezPedal::endBlock (float* x, int numSamples, bool applyLevel) noexcept
{
    // A fade settles only between blocks, so zovezModeFading stays constant within one.
    // runSampleLanes relies on that when it picks its loop.
    if (zovezModeFading && ! zovezModeFade.isSmoothing())
    {
        zovezModeFading = false;
        zovezMode = zovezModeTo;
        zovezModeFade.setCurrentAndTargetValue (1.0f);
    }

    if (applyLevel)
        zovezLevel.process (x, numSamples);
}

void ZovezPedal::process (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    // beginBlock is evaluated as an argument, so it has finished before runSamples starts.
    runSamples (x, numSamples, beginBlock (settings));
    endBlock (x, numSamples, true);
}

#if VYX_LANES_SSE
void ZovezPedal::processPair (ZovezPedal& a, ZovezPedal& b, float* x0, float* x1, int numSamples,
                              const EngineSettings& settings) noexcept
{
    // Both pedals take their settings before they are compared, since beginBlock may start or
    // settle a fade.
    const bool movingA = a.beginBlock (settings);
    const bool movingB = b.beginBlock (settings);

    // The lanes take one path, or one fade, for both.
    const bool inStep = a.zovezModeFading == b.zovezModeFading
                     && (a.zovezModeFading ? a.zovezModeFrom == b.zovezModeFrom && a.zovezModeTo == b.zovezModeTo
                                                 && a.zovezModeFrom != a.zovezModeTo
                                           : a.zovezMode == b.zovezMode);

    // A settled level joins the lanes' loop.
    const bool levelInLoop = inStep && ! (a.zovezLevel.gain.isSmoothing() || b.zovezLevel.gain.isSmoothing());

    // Drives and fade positions may differ between the pedals, as each lane carries its own; only
    // the choice of paths has to match.
    if (inStep)
    {
        runSampleLanes (a, b, x0, x1, numSamples, movingA, movingB, levelInLoop);
    }
    else
    {
        a.runSamples (x0, numSamples, movingA);
        b.runSamples (x1, numSamples, movingB);
    }

    // The flag is inverted so that the level is applied exactly once, in the lanes' loop or here.
    a.endBlock (x0, numSamples, ! levelInLoop);
    b.endBlock (x1, numSamples, ! levelInLoop);
}

// Lane 0 carries a and lane 1 carries b. The caller must have found both in the same mode or fade,
// because a's flags alone choose the loop.
void ZovezPedal::runSampleLanes (ZovezPedal& a, ZovezPedal& b, float* x0, float* x1, int numSamples,
                                 bool driveMovingA, bool driveMovingB, bool withLevel) noexcept
{
    namespace lanes = vyxdsp::lanes;
    using Biquad = lanes::DoubleBiquad;

    // Both pedals' curves side by side, one register per value.
    struct Drive
    {
        __m128 driveFalse, driveTrue, compensation, slewLimit, wet;

        Drive (const ZovezDrive& p, const ZovezDrive& q) noexcept
            : driveFalse (lanes::pair (p.driveFalse, q.driveFalse)), driveTrue (lanes::pair (p.driveTrue, q.driveTrue)),
              compensation (lanes::pair (p.compensation, q.compensation)), slewLimit (lanes::pair (p.slewLimit, q.slewLimit)),
              wet (lanes::pair (p.wet, q.wet)) {}
    };

    // zovezPath per lane, mode false: only its own filters come into registers.
    struct FalsePath
    {
        Biquad lowCut, lowPeak;
        __m128 gain0;

        FalsePath (const ZovezPedal& p, const ZovezPedal& q) noexcept
            : lowCut (p.zovezLowCut, q.zovezLowCut), lowPeak (p.zovezLowPeak, q.zovezLowPeak),
              gain0 (lanes::pair (p.zovezOutputGain0, q.zovezOutputGain0)) {}

        forcedinline __m128 run (__m128 input, const Drive& drive) noexcept
        {
            const auto v = lanes::finiteOrZero (input);
            auto s = lowPeak.process (lowCut.process (v));
            s = _mm_mul_ps (lanes::limit (-1.0f, 1.0f, s), drive.driveFalse);
            const auto s2 = _mm_mul_ps (s, s);
            const auto s3 = _mm_mul_ps (s2, s);
            // Terms are added and multiplied in the order of the scalar expression in zovezPath,
            // since regrouping them could change the rounding and break the match with process.
            const auto sum = _mm_add_ps (_mm_sub_ps (_mm_add_ps (s, _mm_mul_ps (_mm_set1_ps (0.2f), s2)),
                                                     _mm_mul_ps (_mm_set1_ps (0.6f), s3)),
                                         _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.4f), s3), s2));
            return _mm_mul_ps (lanes::fastTanh (sum), gain0);
        }

        // run advances only the lane copies, so this has to follow the loop or the next block
        // resumes from old states.
        void store (ZovezPedal& p, ZovezPedal& q) const noexcept
        {
            lowCut.storeStates (p.zovezLowCut, q.zovezLowCut);
            lowPeak.storeStates (p.zovezLowPeak, q.zovezLowPeak);
        }
    };

    // Mode true.
    struct TruePath
    {
        Biquad lowShelf, midPeak, highPeak, highPeakWide;
        __m128 slew, gain1;

        TruePath (const ZovezPedal& p, const ZovezPedal& q) noexcept
            : lowShelf (p.zovezLowShelf, q.zovezLowShelf), midPeak (p.zovezMidPeak, q.zovezMidPeak),
              highPeak (p.zovezHighPeak, q.zovezHighPeak), highPeakWide (p.zovezHighPeakWide, q.zovezHighPeakWide),
              slew (lanes::pair (p.zovezSlew, q.zovezSlew)), gain1 (lanes::pair (p.zovezOutputGain1, q.zovezOutputGain1)) {}

        forcedinline __m128 run (__m128 input, const Drive& drive) noexcept
        {
            const auto v = lanes::finiteOrZero (input);
            const auto s = highPeak.process (midPeak.process (lowShelf.process (v)));
            const auto down = _mm_sub_ps (slew, drive.slewLimit);
            const auto up = _mm_add_ps (slew, drive.slewLimit);
            // Below the lower bound it takes that bound, otherwise the smaller of s and the upper
            // one, as the scalar branches do.
            slew = lanes::selectLess (s, down, down, lanes::selectLess (s, up, s, up));

            const auto z = _mm_mul_ps (slew, drive.driveTrue);
            // The mask picks the full gain for lanes above zero and 0.7 of it for the others; at
            // exactly zero both give the same.
            const auto rising = _mm_cmpgt_ps (slew, _mm_setzero_ps());
            const auto t = lanes::fastTanh (_mm_or_ps (_mm_and_ps (rising, z),
                                                       _mm_andnot_ps (rising, _mm_mul_ps (_mm_set1_ps (0.7f), z))));
            const auto wetMix = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (t, drive.compensation), drive.wet),
                                            _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), drive.wet), s));
            return _mm_mul_ps (highPeakWide.process (wetMix), gain1);
        }

        void store (ZovezPedal& p, ZovezPedal& q) const noexcept
        {
            lowShelf.storeStates (p.zovezLowShelf, q.zovezLowShelf);
            midPeak.storeStates (p.zovezMidPeak, q.zovezMidPeak);
            highPeak.storeStates (p.zovezHighPeak, q.zovezHighPeak);
            highPeakWide.storeStates (p.zovezHighPeakWide, q.zovezHighPeakWide);
            // The slew position is state like the filters', so each pedal gets its own lane back.
            p.zovezSlew = lanes::lane0 (slew);
            q.zovezSlew = lanes::lane1 (slew);
        }
    };

    // Both chains mostly hold the same drive: the curve of the same bits is taken once.
    const auto currentA = a.zovezDriveSmoother.getCurrentValue(), currentB = b.zovezDriveSmoother.getCurrentValue();
    // These are copies, so the curves a glide writes over them in the loop do not disturb the
    // cached ones.
    auto driveA = a.settledDriveCurve (currentA);
    auto driveB = std::memcmp (&currentA, &currentB, sizeof currentA) == 0 ? driveA : b.settledDriveCurve (currentB);
    Drive drive (driveA, driveB);
    const auto level = lanes::pair (a.zovezLevel.gain.getGainLinear(), b.zovezLevel.gain.getGainLinear());

    // One loop per path or fade, so that each keeps only its own filters in registers.
    const auto run = [&] (auto withLevelTag, auto&& path)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Only a gliding pedal advances its smoother; the other keeps its curve while the
            // shared registers are rebuilt.
            if (driveMovingA || driveMovingB)
            {
                if (driveMovingA)
                    driveA = zovezDriveCurve (a.zovezDriveSmoother.getNextValue());
                if (driveMovingB)
                    driveB = zovezDriveCurve (b.zovezDriveSmoother.getNextValue());
                // The path lambdas hold drive by reference, so the new values apply to this very
                // sample.
                drive = Drive (driveA, driveB);
            }

            auto v = path (lanes::load (x0, x1, i));

            if constexpr (decltype (withLevelTag)::value)
                v = _mm_mul_ps (v, level);

            lanes::store (x0, x1, i, v);
        }
    };

    const auto runWithLevel = [&] (auto&& path)
    {
        // Turns the flag into a type once, outside the loop.
        if (withLevel)
            run (std::true_type{}, path);
        else
            run (std::false_type{}, path);
    };

    if (a.zovezModeFading)
    {
        // A fade always runs between the two modes.
        FalsePath pathFalse (a, b);
        TruePath pathTrue (a, b);
        const auto fade = [&] (__m128 from, __m128 to)
        {
            // Each lane has its own fade position, and this runs once per sample, so both
            // smoothers advance as in runSamples.
            const auto f = lanes::pair (a.zovezModeFade.getNextValue(), b.zovezModeFade.getNextValue());
            return _mm_add_ps (from, _mm_mul_ps (f, _mm_sub_ps (to, from)));
        };

        if (a.zovezModeTo)
            runWithLevel ([&] (__m128 v) { return fade (pathFalse.run (v, drive), pathTrue.run (v, drive)); });
        else
            runWithLevel ([&] (__m128 v) { return fade (pathTrue.run (v, drive), pathFalse.run (v, drive)); });

        // Both paths ran during the fade, so both have states to keep.
        pathFalse.store (a, b);
        pathTrue.store (a, b);
    }
    else if (a.zovezMode)
    {
        TruePath path (a, b);
        runWithLevel ([&] (__m128 v) { return path.run (v, drive); });
        // Only the path that ran is written back; the other mode's states stay as they were until
        // followModeRequest clears them on entry.
        path.store (a, b);
    }
    else
    {
        FalsePath path (a, b);
        runWithLevel ([&] (__m128 v) { return path.run (v, drive); });
        path.store (a, b);
    }
}
#endif
