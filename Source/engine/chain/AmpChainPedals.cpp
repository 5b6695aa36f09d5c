// The three pedals of AmpChain: SNAP compressor, ZERURIDI overdrive, ZOVEZ distortion.
#include "AmpChain.h"
#include "FilterDesigns.h"
#include "WaveshaperCurves.h"

#include <cmath>

namespace
{
    constexpr float designTolerance = 1.0e-4f;

    bool moved (float value, float cached) noexcept
    {
        return std::abs (value - cached) > designTolerance;
    }

    float finiteSample (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
}

//==================================================================================================
// SNAP

void AmpChain::updateSnapDetectorTimes (float snap) noexcept
{
    const auto d = juce::jlimit (0.0f, 100.0f, vyxdsp::finiteOr (snap, 0.0f)) / 100.0f;

    float attack, release;

    if (d <= 0.5f)
    {
        attack = 4.0f * d + 1.0f;
        release = 300.0f * d + 30.0f;
    }
    else
    {
        attack = 74.0f * (d - 0.5f) + 3.0f;
        release = 640.0f * (d - 0.5f) + 180.0f;
    }

    snapDetector.setAttackTime (attack);
    snapDetector.setReleaseTime (release);
}

void AmpChain::processSnap (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    const auto sensitivity = settings.snapSensitivity;
    auto threshold = (-30.0f * sensitivity) / 10.0f - 10.0f;
    const auto snap = juce::jlimit (0.0f, 100.0f, settings.snapSnap);

    if (snap > 50.0f)
        threshold -= 6.0f * (snap - 50.0f) / 50.0f;

    snapMakeup.setDecibels (9.0f * sensitivity / 10.0f + 3.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        // The detector only ever sees finite input, so one bad sample cannot poison it.
        const auto e = snapDetector.processSample (0, finiteSample (x[i]));
        const auto level = e + 1.0e-9f;
        const auto levelDb = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
        const auto over = levelDb - threshold;
        const auto reduction = over > 0.0f ? -0.8333333f * over : 0.0f;
        const auto g = reduction > -100.0f ? std::pow (10.0f, reduction / 20.0f) : 0.0f;
        x[i] *= g;
    }

    snapDetector.snapToZero();

    snapMakeup.process (x, numSamples);
    snapLevel.setDecibels (settings.snapOutputDb - 2.0f);
    snapLevel.process (x, numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[i] = std::tanh (1.8f * x[i]);
}

//==================================================================================================
// ZERURIDI

void AmpChain::updateZeruridiDesigns (const EngineSettings& settings, bool rateChanged) noexcept
{
    const auto fs = sampleRateOrDefault();

    if (rateChanged)
        FilterDesigns::assign (zeruridiMidPeak, FilterDesigns::peak (fs, 1200.0f, 0.8f, 1.5f));

    if (moved (250.0f, toneDesignCache[slotZeruridiLowCut]))
    {
        FilterDesigns::assign (zeruridiLowCut, FilterDesigns::highPass (fs, 250.0f, 0.7f));
        toneDesignCache[slotZeruridiLowCut] = 250.0f;
    }

    const auto t = settings.zeruridiTone / 10.0f;
    const auto toneHz = 400.0f + 3600.0f * t;
    const auto toneQ = 0.7f + 0.5f * t;

    if (moved (toneHz, toneDesignCache[slotZeruridiToneHz]) || moved (toneQ, toneDesignCache[slotZeruridiToneQ]))
    {
        FilterDesigns::assign (zeruridiToneFilter, FilterDesigns::lowPass (fs, toneHz, toneQ));
        toneDesignCache[slotZeruridiToneHz] = toneHz;
        toneDesignCache[slotZeruridiToneQ] = toneQ;
    }

    const auto biteDb = settings.zeruridiBite * 12.0f / 10.0f;

    if (moved (biteDb, toneDesignCache[slotZeruridiBiteDb]))
    {
        FilterDesigns::assign (zeruridiBitePeak, FilterDesigns::peak (fs, 2300.0f, 0.7f, biteDb));
        toneDesignCache[slotZeruridiBiteDb] = biteDb;
    }

    // The pedal's own corner, 4 kHz, on every update (a rate change included).
    FilterDesigns::assign (zeruridiHighCut, FilterDesigns::lowPass (fs, 4000.0f, 0.7f));
}

void AmpChain::processZeruridi (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    zeruridiDriveGain.setDecibels (settings.zeruridiDrive * 25.0f / 10.0f + 5.0f);
    zeruridiLevel.setDecibels (settings.zeruridiLevelDb);

    FilterDesigns::process (zeruridiLowCut, x, numSamples);
    zeruridiDriveGain.process (x, numSamples);
    FilterDesigns::process (zeruridiMidPeak, x, numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[i] = zeruridiShaper.functionToUse (x[i]);

    FilterDesigns::process (zeruridiHighCut, x, numSamples);
    FilterDesigns::process (zeruridiToneFilter, x, numSamples);
    FilterDesigns::process (zeruridiBitePeak, x, numSamples);
    zeruridiLevel.process (x, numSamples);
    zeruridiTrim.process (x, numSamples);
}

//==================================================================================================
// ZOVEZ

void AmpChain::designZovezFixedFilters (bool keepState) noexcept
{
    const auto fs = sampleRateOrDefault();
    const auto lowCut = FilterDesigns::highPass (fs, 15.0f, 1.0f);
    const auto lowPeak = FilterDesigns::peak (fs, 45.0f, 0.1f, 5.0f);
    const auto midPeak = FilterDesigns::peak (fs, 1500.0f, 0.707f, 2.0f);

    if (keepState)
    {
        FilterDesigns::assign (zovezLowCut, lowCut);
        FilterDesigns::assign (zovezLowPeak, lowPeak);
        FilterDesigns::assign (zovezMidPeak, midPeak);
        updateKnobFilters (zovezKnobFilterDrive > -1000.0f ? zovezKnobFilterDrive : zovezDriveKnob);
    }
    else
    {
        setBiquadCoefficients (zovezLowCut, lowCut);
        setBiquadCoefficients (zovezLowPeak, lowPeak);
        setBiquadCoefficients (zovezMidPeak, midPeak);
    }
}

void AmpChain::updateKnobFilters (float drive) noexcept
{
    const auto fs = lastSampleRate;

    if (! (fs > 0.0) || zovezHighPeakWide.coefficients == nullptr || zovezHighPeak.coefficients == nullptr
        || zovezLowShelf.coefficients == nullptr)
        return;

    const auto d = vyxdsp::finiteOr (drive, 0.0f);
    const auto k = juce::jlimit (0.0f, 1.0f, d / 10.0f);

    FilterDesigns::assign (zovezHighPeakWide, FilterDesigns::peak (fs, 5000.0f, 0.3f, 3.0f * k));
    FilterDesigns::assign (zovezHighPeak, FilterDesigns::peak (fs, 5000.0f, 0.707f, 3.0f * k + 2.0f));
    FilterDesigns::assign (zovezLowShelf, FilterDesigns::lowShelf (fs, 90.0f, 0.3f, 6.0f * k));
    zovezKnobFilterDrive = d;
}

void AmpChain::resetZovezInputFilters() noexcept
{
    FilterDesigns::clear (zovezLowCut);
    FilterDesigns::clear (zovezLowPeak);
}

void AmpChain::resetZovezToneFilters() noexcept
{
    FilterDesigns::clear (zovezLowShelf);
    FilterDesigns::clear (zovezMidPeak);
    FilterDesigns::clear (zovezHighPeak);
    FilterDesigns::clear (zovezHighPeakWide);
    zovezSlew = 0.0f;
}

AmpChain::ZovezDrive AmpChain::zovezDriveCurve (float drive) noexcept
{
    const auto scaled = drive / 10.0f;
    const auto u = scaled < 0.0f ? 0.0f : std::min (1.0f, scaled) / 0.45f;
    const auto m = juce::jlimit (0.0f, 1.0f, u);
    const auto w = m < 0.5f ? 0.5f * m : 1.5f * (m - 0.5f) + 0.25f;
    const auto e = std::max (u - 1.0f, 0.0f);
    const auto p = 1.0f + 1.1f * e * std::sqrt (e);

    ZovezDrive curve;
    curve.driveFalse = (1.0f + 12.0f * w) * p;
    curve.driveTrue = (1.0f + 7.0f * w) * p;
    curve.compensation = 1.0f / (1.0f + 0.4f * w * p);
    curve.slewLimit = 0.5f / (1.0f + 20.0f * w * p);
    curve.wet = w;
    return curve;
}

float AmpChain::zovezPath (bool mode, float input, const ZovezDrive& drive) noexcept
{
    // Per-sample filters have no snap to zero: keep a non-finite sample out of their state.
    const auto v = finiteSample (input);

    if (! mode)
    {
        auto s = zovezLowPeak.processSample (zovezLowCut.processSample (v));
        s = juce::jlimit (-1.0f, 1.0f, s) * drive.driveFalse;
        const auto s2 = s * s;
        const auto s3 = s2 * s;
        return std::tanh (s + 0.2f * s2 - 0.6f * s3 + 0.4f * s3 * s2) * zovezOutputGain0;
    }

    const auto s = zovezHighPeak.processSample (zovezMidPeak.processSample (zovezLowShelf.processSample (v)));
    const auto limit = drive.slewLimit;

    if (s < zovezSlew - limit)
        zovezSlew = zovezSlew - limit;
    else
        zovezSlew = std::min (zovezSlew + limit, s);

    const auto z = zovezSlew * drive.driveTrue;
    const auto t = zovezSlew > 0.0f ? std::tanh (z) : std::tanh (0.7f * z);
    return zovezHighPeakWide.processSample (t * drive.compensation * drive.wet + (1.0f - drive.wet) * s)
           * zovezOutputGain1;
}

void AmpChain::processZovez (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    zovezDriveKnob = juce::jlimit (0.0f, 10.0f, vyxdsp::finiteOr (settings.zovezDrive, 0.0f));
    zovezModeRequested = settings.zovezType;

    if (zovezModeFading && zovezModeRequested != zovezModeTo)
    {
        zovezMode = zovezModeFade.getCurrentValue() < 0.5f ? zovezModeFrom : zovezModeTo;
        zovezModeFading = false;
        zovezModeFade.setCurrentAndTargetValue (1.0f);
    }

    if (! zovezModeFading && zovezModeRequested != zovezMode)
    {
        zovezModeFrom = zovezMode;
        zovezModeTo = zovezModeRequested;
        zovezModeFade.setCurrentAndTargetValue (0.0f);
        zovezModeFade.setTargetValue (1.0f);
        zovezModeFading = true;

        if (zovezModeTo)
            resetZovezToneFilters();
        else
            resetZovezInputFilters();
    }

    vyxdsp::setTarget (zovezDriveSmoother, zovezDriveKnob);

    const bool trueInvolved = zovezModeRequested || (zovezModeFading && (zovezModeFrom || zovezModeTo));

    if (trueInvolved && std::abs (zovezDriveSmoother.getCurrentValue() - zovezKnobFilterDrive) > 0.01f)
        updateKnobFilters (zovezDriveSmoother.getCurrentValue());

    const bool driveMoving = zovezDriveSmoother.isSmoothing();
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
            x[i] = a + f * (b - a);
        }
        else
        {
            x[i] = zovezPath (zovezMode, x[i], drive);
        }
    }

    if (zovezModeFading && ! zovezModeFade.isSmoothing())
    {
        zovezModeFading = false;
        zovezMode = zovezModeTo;
        zovezModeFade.setCurrentAndTargetValue (1.0f);
    }

    zovezLevel.setDecibels (settings.zovezLevelDb);
    zovezLevel.process (x, numSamples);
}
