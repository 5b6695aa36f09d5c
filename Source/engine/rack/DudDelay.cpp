/*
 * Prepares and steers a two-channel echo: sizes the lines, turns each block's settings into
 * smoother targets and requests a two-tap crossfade when the division or a mode changes. prepare()
 * comes first, since every length here depends on the sample rate. After that, updateSettings()
 * runs before process() on each block. It compares the settings with the previous block's to find
 * switches, and leaves targets, flags and one pending request for the per-sample steps.
 * finishBlock_() closes a block and counts down the start hold that updateSettings() began, so the
 * two share the opening of the on fade.
 */
#include "DudDelay.h"

#include "RackRamp.h"

#include <cmath>
#include <limits>

namespace
{
    using rackmaths::twoPi;
    // Start phase of the right wobble in radians. The left one starts at 0, so the two sines
    // differ from the first sample.
    constexpr float wobblePhaseRight = 1.1623893f;

    using rackmaths::samplesFor;

    using rackmaths::clamp01;
}

DudDelay::DudDelay() = default;

double DudDelay::divisionMultiplier (int division) noexcept
{
    static constexpr double multipliers[] { 4.0, 3.0, 2.0, 4.0 / 3.0, 1.5, 1.0, 2.0 / 3.0,
                                            0.75, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125 };
    // Clamped, so an index outside the table reads an end entry: -1 gives 4.0 and 20 gives 0.125.
    return multipliers[juce::jlimit (0, 13, division)];
}

double DudDelay::tailSeconds (double feedback, double timeMs, bool synced) noexcept
{
    constexpr double infinite = std::numeric_limits<double>::infinity();

    if (! std::isfinite (feedback) || ! std::isfinite (timeMs))
        return infinite;

    // The loop gain and drive of derive_, the drive counted up to 1.5 (the saturator's small-signal
    // gain near its knee).
    const double a = juce::jlimit (0.0, 1.5, feedback);
    const double b = juce::jlimit (0.0, 1.0, 2.0 * (a - 1.0));
    // Small-signal gain of one trip round the loop. Feedback 0.5 gives 0.49; feedback 1.01 gives b
    // = 0.02 and 1.04 * 0.9803, about 1.02, which never dies away.
    const double g = juce::jmin (1.5, 2.0 * b + 1.0) * (a <= 1.0 ? 0.98 * a : 0.015 * b + 0.98);

    if (g >= 1.0)
        return infinite;

    // The synced time isn't known here, so the longest one, 2000 ms, stands in and the result is
    // an upper estimate.
    const double repeatMs = synced ? 2000.0 : timeMs < 20.0 ? 20.0 : juce::jmin (2000.0, timeMs);

    // Repeats until they have fallen by 100 dB (ln 1e-5), plus one.
    const double repeats = g > 0.0 ? std::ceil (-11.512925464970229 / std::log (g)) + 1.0 : 1.0;
    // Feedback 0.5 at 500 ms unsynced: g = 0.49 needs 17 repeats plus one, so 18 * 0.512 + 0.25 =
    // 9.47 s.
    const double seconds = repeats * (repeatMs * 0.001 + 0.012) + 0.25;

    return seconds < 3600.0 ? seconds : infinite;
}

//==============================================================================
void DudDelay::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    // dryCopy is sized from this, and process() leaves a longer block untouched.
    maxBlockSize = std::max (1, newMaxBlockSize);
    const auto sr = sampleRate;
    const juce::dsp::ProcessSpec mono { sr, (juce::uint32) maxBlockSize, 1 };

    delayTimeMs.reset (sr, 0.025);
    delayTimeMs.setCurrentAndTargetValue (250.0f);

    // Room for 5.5 s, well above the 2 s limit of updateSettings(). At 48 kHz that is 264000
    // samples and a total size of 264002.
    lineSize.maximumDelay = std::max (0, (int) (5.5 * sr));
    lineSize.totalSize = std::max (4, lineSize.maximumDelay + 2);
    delayLine.allocate (lineSize.totalSize);

    setLoopHighPass_ (60.0f);
    loopHighPassL.reset();
    loopHighPassR.reset();
    // The design above bypassed updateLoopFilters_(), so its cache is filled by hand to match.
    lastCoefficientRate = sr;
    lastLoopCutoff = 60.0f;

    for (auto* filter : { &toneLowPassL, &toneLowPassR })
    {
        filter->prepare (mono);
        filter->reset();
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter->setCutoffFrequency (std::min (7000.0f, (float) (0.49 * sr)));
        filter->setResonance (0.707f);
    }
    toneCutoff[0] = toneCutoff[1] = 7000.0f;

    const auto haasSize = vyxdsp::prepareDelayLine (haasLine, (int) (0.01 * sr), mono);
    // The Haas copy has a fixed 8 ms delay, 384 samples at 48 kHz. Only its mix changes, through
    // haasAmount.
    haasLine.setDelay ((float) std::min ((int) std::llround (0.008 * sr), haasSize.maximumDelay));

    // Sets current and target alike, so no smoother ramps from a stale value after prepare(). The
    // fades start closed at 0, the dips open at 1.
    const auto setUp = [sr] (Smoother& s, double seconds, float value)
    {
        s.reset (sr, seconds);
        s.setCurrentAndTargetValue (value);
    };
    setUp (wetAmount, 0.023, 0.0f);
    setUp (feedbackAmount, 0.023, 0.0f);
    setUp (levelGain, 0.023, 1.0f);
    setUp (modDepthAmount, 0.023, 0.0f);
    setUp (onFade, 0.020, 0.0f);
    setUp (feedbackFade, 0.150, 0.0f);
    setUp (wetRamp, 0.020, 1.0f);
    setUp (lfoRateHz, 0.023, 0.75f);
    setUp (stereoAmount, 0.023, 0.0f);
    setUp (haasAmount, 0.023, 0.0f);
    setUp (timeChangeAmount, 0.080, 0.0f);
    setUp (freeTimeDip, 0.010, 1.0f);
    setUp (syncCrossfadeDip, 0.012, 1.0f);
    setUp (divisionDip, 0.008, 1.0f);
    setUp (divisionFadeIn, 0.010, 1.0f);
    setUp (loopHighPassHz, 0.023, 60.0f);
    setUp (writeFade, 0.020, 1.0f);

    crossfadeLength = samplesFor (0.05, sr);
    // Added to the crossfade length as a cooldown, so a waiting request starts 6 ms after the last
    // crossfade ended.
    cooldownExtra = samplesFor (0.006, sr);
    freeDipHoldLength = samplesFor (0.03, sr);
    crossingCutStep = 1.0f / (float) samplesFor (0.001, sr);
    toneGlideStep = 3000.0f / (float) samplesFor (0.002, sr);
    clearTapState_ ((float) (sr * 250.0 / 1000.0));

    dryCopy.setSize (2, maxBlockSize, false, true, false);
    dryCopy.clear();

    // One-pole coefficient with a 200 ms time constant, about 0.0001 per sample at 48 kHz.
    limiterRelease = (float) (1.0 - std::exp (-1.0 / (0.2 * sr)));
    // Radians per sample for 0.055 and 0.083 Hz. The unequal rates let the two channels drift
    // against each other.
    wobbleIncrement[0] = twoPi * 0.055 / sr;
    wobbleIncrement[1] = twoPi * 0.083 / sr;
}

// Drops a running or waiting crossfade and puts all tap positions on the same delay, so the next
// read starts from a settled tap.
void DudDelay::clearTapState_ (float delaySamples) noexcept
{
    currentDelay = crossfadeFrom = crossfadeTo = pendingTarget = delaySamples;
    crossfadeRemaining = 0;
    cooldownRemaining = 0;
    pendingFlag = false;
    pendingKind = CrossfadeKind::division;
    activeKind = CrossfadeKind::division;
    divisionCounter = 0;
    freeDipHold = 0;
    phaseRealignPending = oldPhaseActive = false;

    for (int c = 0; c < 2; ++c)
    {
        zeroCrossPending[c] = false;
        zeroCrossTimeout[c] = 0;
        zeroCrossLast[c] = 0.0f;
        lastFiltered[c] = 0.0f;
    }
}

// Uses the target, not the moving value, so a flush lands where the time is heading. A target of 1
// ms or less counts as 250 ms, 12000 samples at 48 kHz.
float DudDelay::delaySamplesForReset_() const noexcept
{
    const auto target = delayTimeMs.getTargetValue();
    return (float) (sampleRate * (target > 1.0f ? target : 250.0f) / 1000.0);
}

void DudDelay::reset()
{
    const auto target = delayTimeMs.getTargetValue();
    delayTimeMs.setCurrentAndTargetValue (target > 1.0f ? target : 250.0f);

    flush();
    delayOnCopy = false;
    startHold = 0;
    // Matches no real channel count, so the next block clears the right-hand path again.
    lastChannelCount = 0;
    dryCopy.clear();
    writeFade.setCurrentAndTargetValue (1.0f);
    loopHighPassHz.setCurrentAndTargetValue (60.0f);
    // Below the 20 Hz floor of updateLoopFilters_(), which forces a new design on the next block.
    lastLoopCutoff = -1.0f;
}

// Leaves onFade, feedbackFade, writeFade and startHold alone, but opens wetRamp and clears
// restarted. A caller that wants a restart must therefore set those afterwards.
void DudDelay::flush()
{
    delayLine.clear();
    haasLine.reset();
    loopHighPassL.reset();
    loopHighPassR.reset();
    toneLowPassL.reset();
    toneLowPassR.reset();

    for (int c = 0; c < 2; ++c)
    {
        auto& tone = c == 0 ? toneLowPassL : toneLowPassR;
        tone.setCutoffFrequency (std::min (7000.0f, (float) (0.49 * sampleRate)));
        toneCutoff[c] = 7000.0f;
        lfoPhase[c] = 0.0;
        limiterEnvelope[c] = 1.0f;
    }
    wobblePhase[0] = 0.0;
    wobblePhase[1] = wobblePhaseRight;

    timeChangeAmount.setCurrentAndTargetValue (0.0f);
    delayOffTail = false;
    restarted = false;
    clearTapState_ (delaySamplesForReset_());

    for (auto* s : { &freeTimeDip, &syncCrossfadeDip, &divisionDip, &divisionFadeIn, &wetRamp })
        s->setCurrentAndTargetValue (1.0f);
}

bool DudDelay::isActive() const noexcept
{
    // The start hold has to count as active: onFade still rests at 0 then, and only finishBlock_()
    // inside process() runs the hold down.
    return delayOffTail || startHold > 0 || onFade.isSmoothing() || onFade.getTargetValue() > 1.0e-4f;
}

//==============================================================================
void DudDelay::requestCrossfade_ (float targetSamples, CrossfadeKind kind) noexcept
{
    if (! std::isfinite (targetSamples))
        return;

    if (pendingFlag && std::abs (pendingTarget - targetSamples) <= 0.5f)
    {
        pendingKind = kind;
        return;
    }

    // There is one slot, so a newer request replaces a waiting one. Within half a sample of it,
    // only the kind changes.
    pendingTarget = targetSamples;
    pendingKind = kind;
    pendingFlag = true;
}

void DudDelay::updateSettings (const EngineSettings& s, double timeMs)
{
    using vyxdsp::finiteOr;
    using vyxdsp::setTarget;

    timeMs = juce::jlimit (20.0, 2000.0, finiteOr (timeMs, 250.0));
    const bool on = s.delayOn;

    // A delay that is off or fading out keeps its time: gliding the read head under the fade
    // would chirp. Switched on again it starts from flushed lines, so the new time applies at once.
    if (on && ! prevDelayOn)
        delayTimeMs.setCurrentAndTargetValue ((float) timeMs);
    else if (on)
        setTarget (delayTimeMs, (float) timeMs);

    setTarget (wetAmount, clamp01 (finiteOr (s.delayMix, 0.25f)));
    setTarget (feedbackAmount, juce::jlimit (0.0f, 1.5f, finiteOr (s.delayFeedback, 0.3f)));
    const auto levelDb = finiteOr (s.delayLevelDb, 0.0f);
    // -100 dB and below is true silence; -6 dB gives about 0.501.
    setTarget (levelGain, levelGainOf.get (levelDb, [] (float dB)
                                           { return dB <= -100.0f ? 0.0f : vyxdsp::finiteOr (std::pow (10.0f, 0.05f * dB), 1.0f); }));
    setTarget (modDepthAmount, clamp01 (finiteOr (s.delayModDepth, 0.5f)));

    const int division = juce::jlimit (0, 13, s.delayDivision);

    if (on)
    {
        // Only a change within synced time crossfades; switching sync itself glides through
        // delayTimeMs. Going to 250 ms at 48 kHz requests a tap at 12000 samples.
        if (prevSync && s.delaySync && division != prevDivision)
        {
            requestCrossfade_ ((float) (timeMs * sampleRate / 1000.0), CrossfadeKind::division);
            divisionCounter = samplesFor (0.025, sampleRate);
        }
        // A mode change asks for the current position, so the crossfade covers the switch without
        // moving the time.
        if (s.delayModMode != prevModMode)
            requestCrossfade_ (currentDelay, CrossfadeKind::modMode);
        if (s.delayStereo != prevStereoMode)
            requestCrossfade_ (currentDelay, CrossfadeKind::stereoMode);
    }

    const auto restart = [this]
    {
        onFade.setCurrentAndTargetValue (0.0f);
        feedbackFade.setCurrentAndTargetValue (0.0f);
        wetRamp.setCurrentAndTargetValue (0.0f);
        // Lets runChannel_() reopen wetRamp once the first repeat is heard.
        restarted = true;
    };

    if (on && ! prevDelayOn)
    {
        delayOffTail = false;
        // Must precede restart(), because flush() sets wetRamp to 1 and clears restarted. It also
        // discards the requests made above.
        flush();
        startHold = samplesFor (0.02, sampleRate);
        restart();
        writeFade.setCurrentAndTargetValue (0.0f);
        writeFade.setTargetValue (1.0f);
    }

    if (! on)
    {
        startHold = 0;
        setTarget (onFade, 0.0f);
        setTarget (feedbackFade, 0.0f);
        // Set on the switch-off edge only; process() keeps running until the fade ends and its
        // flush() clears this.
        if (prevDelayOn)
            delayOffTail = true;
    }

    if (on && s.hostPlayStarted)
    {
        delayOffTail = false;
        // The transport start restarts the fades but keeps the line content. The maximum ensures
        // that a hold already running is not shortened.
        startHold = std::max ({ 1, startHold, samplesFor (0.02, sampleRate) });
        restart();
    }

    if (on && startHold == 0)
    {
        setTarget (onFade, 1.0f);
        setTarget (feedbackFade, delayOffTail ? 0.0f : 1.0f);
    }
    else if (startHold > 0)
    {
        setTarget (feedbackFade, 0.0f);
    }

    // Stored after all comparisons, since an earlier update would hide every switch.
    prevDelayOn = on;
    prevModMode = s.delayModMode;
    prevStereoMode = s.delayStereo;
    prevDivision = division;
    prevSync = s.delaySync;

    delayOnCopy = on;
    syncCopy = s.delaySync;
    stereoModeCopy = s.delayStereo;
    modModeCopy = s.delayModMode;
}

//==============================================================================
// Block steps of process() (its per-sample steps live beside it).

void DudDelay::followChannelsAndModes_ (int channels) noexcept
{
    if (channels != lastChannelCount)
    {
        // Nothing of the right-hand path may leak across a change between mono and stereo.
        delayLine.clear (1);
        loopHighPassR.reset();
        haasLine.reset();
        toneLowPassR.reset();
        limiterEnvelope[1] = 1.0f;
        lfoPhase[1] = lfoPhase[0];
        lastChannelCount = channels;
    }

    if (stereoModeCopy != lastStereoMode)
    {
        // With a crossfade on its way the old tap keeps the old phase; otherwise align at once.
        if (pendingFlag)
            phaseRealignPending = true;
        else
            lfoPhase[1] = lfoPhase[0];
        lastStereoMode = stereoModeCopy;
    }

    const auto stereoTarget = stereoModeCopy ? 1.0f : 0.0f;
    vyxdsp::setTarget (stereoAmount, stereoTarget);
    vyxdsp::setTarget (haasAmount, stereoTarget);
    // The modulation type selects the LFO rate: 0.25 Hz or 0.75 Hz, reached through the smoother.
    vyxdsp::setTarget (lfoRateHz, modModeCopy ? 0.25f : 0.75f);
}

void DudDelay::setTimeChangeTarget_ (const BlockRamp& time, int n) noexcept
{
    const auto seconds = (double) n / sampleRate;
    const auto msPerSecond = (sampleRate <= 1.0 || seconds <= 1.0e-9)
                                 ? 0.0 : std::abs ((double) time.end - (double) time.start) / seconds;
    const auto a = syncCopy ? 60.0 : 30.0;
    const auto b = syncCopy ? 180.0 : 110.0;
    // Maps the speed of the time ramp to 0..1. Unsynced, 85 ms per second gives (85 - 30) / 110 =
    // 0.5, and 140 or more gives 1; synced, the range is 60 to 240.
    vyxdsp::setTarget (timeChangeAmount, (float) juce::jlimit (0.0, 1.0, (msPerSecond - a) / b));
}

void DudDelay::finishBlock_ (float* const* out, int channels, int n, const BlockRamp& level, const BlockRamp& fade, float invLast) noexcept
{
    if (std::abs (level.start - 1.0f) > 1.0e-6f || std::abs (level.end - 1.0f) > 1.0e-6f)
    {
        // The level follows the on fade, so switching the delay never steps the dry level.
        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) i * invLast;
            const auto gain = 1.0f + (level.at (t) - 1.0f) * clamp01 (fade.at (t));
            for (int c = 0; c < channels; ++c)
                out[c][i] *= gain;
        }
    }

    // During the hold the output is replaced by the untouched dry signal, level included. The
    // count drops by whole blocks, so 960 samples in blocks of 512 last two blocks.
    if (startHold > 0)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (out[c], dryCopy.getReadPointer (c), n);

        startHold = std::max (0, startHold - n);

        if (startHold == 0 && delayOnCopy)
        {
            vyxdsp::setTarget (onFade, 1.0f);
            if (! delayOffTail)
                vyxdsp::setTarget (feedbackFade, 1.0f);
        }
    }
}
