// The per-block and per-sample work of the DUD delay.
#include "DudDelay.h"

#include "RackRamp.h"
#include "engine/ScopedFlushDenormals.h"

#include <cmath>

namespace
{
    using rackmaths::twoPi;
    using rackmaths::halfPi;

    constexpr float freeDipGain = 0.6309574f;      // -4 dB
    constexpr float crossfadeDipGain = 0.7079458f; // -3 dB
    // About -0.01 dB, just under full scale.
    constexpr float limiterCeiling = 0.9988494f;

    using rackmaths::samplesFor;

    using rackmaths::clamp01;
}

// Depends only on its arguments, syncCopy, sampleRate and lineSize. deriveAtStart_() keys its
// cache on exactly these, so another member read here must be added to DerivedKey too.
DudDelay::Derived DudDelay::derive_ (float timeMs, float feedback, float timeChange, float stereo,
                                     float depth, float lfoRate) const noexcept
{
    Derived d;
    const auto f = juce::jlimit (0.0f, 1.5f, feedback);

    if (f <= 1.0f)
    {
        d.loopGain = 0.98f * f;
        d.drive = 1.0f;
    }
    else
    {
        // Above unity the loop gain stays below 1 and the growth comes from the drive into the
        // saturator. Feedback 1.25 gives u = 0.5, loop gain 0.9875 and drive 2, which
        // saturateLoop_() then caps at 1.5.
        const auto u = clamp01 (2.0f * (f - 1.0f));
        d.loopGain = 0.98f + 0.014999986f * u;
        d.drive = 1.0f + 2.0f * u;
    }

    const auto T = clamp01 (timeChange);
    const auto s = clamp01 (stereo);
    const auto m = depth;
    // How strongly a moving delay time holds back the wobble, the LFO depth and the repeats. Fully
    // moving and unsynced, they keep 0, 15 and 35 percent; synced, 15, 35 and 65 percent.
    const auto k1 = syncCopy ? 0.85f : 1.0f;
    const auto k2 = syncCopy ? 0.65f : 0.85f;
    const auto k3 = syncCopy ? 0.35f : 0.65f;

    d.wobbleAmount = s * 0.7f * (1.0f - k1 * T);
    // Full depth swings the tap by 2.5 ms, 120 samples at 48 kHz. Full stereo spreads that to
    // 115.2 on the left and 124.8 on the right.
    const auto D = m * 2.5f * (float) sampleRate / 1000.0f * (1.0f - k2 * T);
    d.depthL = D * (1.0f - 0.04f * s);
    d.depthR = D * (1.0f + 0.04f * s);

    const auto maxDelay = (float) std::max (5, lineSize.totalSize - 7);
    const auto maxDepth = std::max (std::abs (d.depthL), std::abs (d.depthR));
    // The base delay keeps a margin of the full swing at both ends, so the modulated read normally
    // stays between 4 samples and maxDelay without being clipped.
    d.minDelay = maxDepth + 4.0f + d.wobbleAmount;
    d.upperDelay = maxDelay - maxDepth - d.wobbleAmount;

    // The line is too short for the swing, so the LFO depth is dropped instead of passing jlimit
    // an inverted range.
    if (d.upperDelay <= d.minDelay)
    {
        d.depthL = d.depthR = 0.0f;
        d.minDelay = 4.0f;
        d.upperDelay = maxDelay;
    }

    d.baseDelay = juce::jlimit (d.minDelay, d.upperDelay, (float) (timeMs * sampleRate / 1000.0));

    const auto omega = (double) lfoRate * twoPi / sampleRate;
    // Up to one percent apart, so in stereo the two LFO phases slowly separate.
    d.omegaL = omega * (1.0 - 0.01 * s);
    d.omegaR = omega * (1.0 + 0.01 * s);
    // At full stereo the right LFO reads 90 degrees ahead with no depth and 180 degrees ahead at
    // full depth.
    d.phaseOffset = halfPi * s * (1.0f + m);
    d.wetTrim = 1.0f - k3 * T;
    d.stereo = s;
    d.depth = m;
    return d;
}

const DudDelay::Derived& DudDelay::deriveAtStart_ (float timeMs, float feedback, float timeChange, float stereo,
                                                  float depth, float lfoRate) noexcept
{
    const float values[6] { timeMs, feedback, timeChange, stereo, depth, lfoRate };
    // The stored line size starts at -1, so the first call can't match and always derives.
    bool same = syncCopy == startKey.sync && sampleRate == startKey.sampleRate && lineSize.totalSize == startKey.lineSize;
    for (int k = 0; k < 6; ++k)
        same = same && values[k] == startKey.values[k];   // a NaN matches nothing: worked out again

    if (! same)
    {
        startDerived = derive_ (timeMs, feedback, timeChange, stereo, depth, lfoRate);
        std::copy (values, values + 6, startKey.values);
        startKey.sync = syncCopy;
        startKey.sampleRate = sampleRate;
        startKey.lineSize = lineSize.totalSize;
    }
    return startDerived;
}

void DudDelay::updateLoopFilters_ (float cutoffHz) noexcept
{
    const auto cutoff = juce::jlimit (20.0f, std::min (20000.0f, (float) (0.49 * sampleRate)), cutoffHz);

    // Changes of up to 0.01 Hz keep the old design, which spares the coefficient work on steady
    // blocks.
    if (sampleRate == lastCoefficientRate && std::abs (cutoff - lastLoopCutoff) <= 0.01f)
        return;

    setLoopHighPass_ (cutoff);
    lastCoefficientRate = sampleRate;
    lastLoopCutoff = cutoff;
}

// The framework's high-pass design, normalised as its filter normalises it.
void DudDelay::setLoopHighPass_ (float cutoffHz) noexcept
{
    const auto a = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, cutoffHz, 0.707f);
    // Only the coefficients are replaced. The filter states carry on, so a cutoff change does not
    // restart the loop filters.
    loopHighPassL.c = loopHighPassR.c = vyxdsp::biquad::normalise (vyxdsp::biquad::Design<float> { a[0], a[1], a[2], a[3], a[4], a[5] });
}

//==================================================================================================
// Steps of one sample, in the order process() takes them; inlined into its loop.

void DudDelay::startPendingCrossfade_ (const Derived& d) noexcept
{
    // Both ends are clamped to the present limits, since the request may date from a block with a
    // different modulation depth.
    crossfadeTo = juce::jlimit (d.minDelay, d.upperDelay, pendingTarget);
    crossfadeFrom = juce::jlimit (d.minDelay, d.upperDelay, currentDelay);
    crossfadeRemaining = crossfadeLength;
    // Counts down alongside the crossfade, so cooldownExtra samples remain when the crossfade
    // ends.
    cooldownRemaining = crossfadeLength + cooldownExtra;
    activeKind = pendingKind;
    pendingFlag = false;

    if (phaseRealignPending)
    {
        // The old phase has to be saved before it is overwritten; the old tap goes on reading with
        // it until the crossfade ends.
        oldPhaseR = lfoPhase[1];
        lfoPhase[1] = lfoPhase[0];
        phaseRealignPending = false;
        oldPhaseActive = true;
    }

    if (activeKind == CrossfadeKind::division)
    {
        // 768 steps synced or 480 free at 48 kHz. The fade-in then rests at 0 until endSample_()
        // sees that both channels have finished waiting for a crossing.
        divisionFadeIn.reset ((int) std::floor ((syncCopy ? 0.016 : 0.01) * sampleRate));
        divisionFadeIn.setCurrentAndTargetValue (0.0f);
        const auto timeout = samplesFor (syncCopy ? 0.018 : 0.01, sampleRate);

        // Compared with the last output, so that only a real crossing counts.
        for (int c = 0; c < 2; ++c)
        {
            zeroCrossPending[c] = true;
            zeroCrossTimeout[c] = timeout;
            zeroCrossLast[c] = lastFiltered[c];
            crossingCut[c] = 0.0f;
        }
    }
    else
    {
        divisionFadeIn.setCurrentAndTargetValue (1.0f);
    }
}

forcedinline void DudDelay::stepFreeTimeDip_ (float timeChange) noexcept
{
    bool dipOn = false;

    // Free time only. The smoothed value 0.2 corresponds to a time ramp of 52 ms per second.
    if (timeChange >= 0.2f && ! syncCopy)
    {
        freeDipHold = freeDipHoldLength;
        dipOn = true;
    }
    else if (freeDipHold > 0)
    {
        // Keeps the dip for 30 ms after the time settles, so a knob moved in small steps does not
        // pump the level.
        --freeDipHold;
        dipOn = freeDipHold > 0;
    }
    vyxdsp::setTarget (freeTimeDip, dipOn ? freeDipGain : 1.0f);
}

forcedinline float DudDelay::toneCutoffStep_ (bool crossfading) noexcept
{
    float cutoff = 7000.0f;

    // Only synced time darkens the repeats. Outside a crossfade the counter keeps 4000 Hz going,
    // for example while a division request waits for the cooldown.
    if (syncCopy)
    {
        if (crossfading)
            cutoff = activeKind == CrossfadeKind::division ? 4000.0f : 7000.0f;
        else
            cutoff = divisionCounter > 0 ? 4000.0f : 7000.0f;
    }
    // Runs in free time as well, so no stale count is left over when sync comes back.
    if (divisionCounter > 0)
        --divisionCounter;

    return cutoff;
}

forcedinline void DudDelay::stepWobble_ (const Derived& d, float (&wobble)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // The phases advance even at zero amount, so the wobble returns at its natural position.
        // Wrapping keeps the float conversion below precise.
        wobblePhase[c] += wobbleIncrement[c];
        if (wobblePhase[c] > twoPi)
            wobblePhase[c] -= twoPi;
    }
    if (d.wobbleAmount != 0.0f)
    {
        wobble[0] = std::sin ((float) wobblePhase[0]) * d.wobbleAmount;
        wobble[1] = std::sin ((float) wobblePhase[1]) * d.wobbleAmount;
    }
}

forcedinline float DudDelay::readTap_ (int c, const Derived& d, bool crossfading, float oldGain,
                                       float newGain, float wobble, float maxDelay) noexcept
{
    // Advances the channel's LFO, so this must run exactly once per channel and sample.
    lfoPhase[c] += c == 0 ? d.omegaL : d.omegaR;
    if (lfoPhase[c] > twoPi)
        lfoPhase[c] -= twoPi;

    // Blends between the plain sine and the shifted one, so a stereo change moves the offset
    // gradually.
    const auto rightOffset = [&d] (double phase)
    {
        const auto base = std::sin ((float) phase);
        const auto shifted = std::sin ((float) phase + d.phaseOffset);
        return (base + (shifted - base) * d.stereo) * d.depthR;
    };

    float offset = 0.0f, oldOffset = 0.0f;
    if (c == 0)
    {
        if (d.depthL != 0.0f)
            offset = std::sin ((float) lfoPhase[0]) * d.depthL;
        // Realigning changes only the right phase, so both left taps share one offset.
        oldOffset = offset;
    }
    else if (d.depthR != 0.0f)
    {
        offset = rightOffset (lfoPhase[1]);
        oldOffset = offset;

        if (oldPhaseActive && crossfading)
        {
            oldPhaseR += d.omegaR;
            if (oldPhaseR > twoPi)
                oldPhaseR -= twoPi;
            oldOffset = rightOffset (oldPhaseR);
        }
    }

    const auto readAt = [this, c, maxDelay] (float delay)
    {
        // Final guard for the interpolator: whatever the modulation adds, the read stays between 4
        // samples and maxDelay.
        return delayLine.read (c, ReverbLagrangeLine::tapAt (juce::jlimit (4.0f, maxDelay, delay)));
    };

    if (! crossfading)
        return readAt (currentDelay + wobble + offset);

    // The old tap uses the saved phase and the new tap the aligned one, each with its own gain
    // from stepCrossfade_().
    const auto yOld = readAt (crossfadeFrom + wobble + oldOffset);
    const auto yNew = readAt (crossfadeTo + wobble + offset);
    return yOld * oldGain + yNew * newGain;
}

forcedinline float DudDelay::divisionCutGain_ (int c, float filtered, float divFadeIn) noexcept
{
    const auto last = zeroCrossLast[c];
    // Ends the wait on a sign change since the previous sample, or when the signal is nearly zero
    // anyway. From 0.2 to -0.1 counts; from 0.2 to 0.1 does not.
    if (std::abs (filtered) < 1.0e-4f
        || (last > 0.0f && filtered < 0.0f)
        || (last <= 0.0f && filtered > 0.0f)
        || (last == 0.0f && filtered < 0.0f))
        zeroCrossPending[c] = false;
    zeroCrossLast[c] = filtered;

    // Each channel drops out from its own zero crossing (or its timeout) in a 1 ms
    // raised-cosine, never mid-wave, and comes back with the fade-in.
    if (zeroCrossPending[c])
        return 1.0f;

    crossingCut[c] = std::min (1.0f, crossingCut[c] + crossingCutStep);
    const auto cut = 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * crossingCut[c]);
    // As cut falls from 1 to 0, the gain moves from full level to the fade-in value and follows
    // that from then on.
    return divFadeIn + cut * (1.0f - divFadeIn);
}

forcedinline float DudDelay::limiterGain_ (int c, float wetSample) noexcept
{
    const auto magnitude = std::abs (wetSample);
    const auto goal = magnitude > limiterCeiling ? limiterCeiling / (magnitude + 1.0e-12f) : 1.0f;
    auto& env = limiterEnvelope[c];
    // Drops at once and recovers slowly. A wet sample of 2 sets the gain to about 0.4994, which
    // puts that very sample at the ceiling.
    if (env > goal)
        env = goal;
    else
        env += (1.0f - env) * limiterRelease;
    return env;
}

forcedinline void DudDelay::endSample_ (bool divisionFade, bool crossfading) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (zeroCrossPending[c])
        {
            // In mono the right channel never runs divisionCutGain_(), so this timeout is what
            // ends its wait and lets the shared fade-in start.
            if (zeroCrossTimeout[c] < 2)
                zeroCrossPending[c] = false;
            --zeroCrossTimeout[c];
        }
    }
    // The target test makes this fire once per crossfade; the fade-in needs both channels to be
    // done.
    if (divisionFade && ! zeroCrossPending[0] && ! zeroCrossPending[1]
        && divisionFadeIn.getTargetValue() < 0.999f)
        divisionFadeIn.setTargetValue (1.0f);

    if (crossfading)
    {
        if (crossfadeRemaining < 2)
        {
            // Lands exactly on the new tap, so the single read that follows continues where the
            // crossfade left off.
            currentDelay = crossfadeFrom = crossfadeTo;
            activeKind = CrossfadeKind::division;
            crossfadeRemaining = 0;
            oldPhaseActive = false;
        }
        else
        {
            --crossfadeRemaining;
        }
    }
    if (cooldownRemaining > 0)
        --cooldownRemaining;
}

forcedinline void DudDelay::stepCrossfade_ (const Derived& d, float& oldGain, float& newGain) noexcept
{
    // Equal-power weights: p runs from 0 towards 1, and halfway both gains are about 0.707.
    const auto p = clamp01 (1.0f - (float) crossfadeRemaining / (float) crossfadeLength);
    oldGain = std::cos (p * halfPi);
    newGain = std::sin (p * halfPi);
    // Not read by the taps during a crossfade, but updateSettings() uses it as the target of a
    // mode request.
    currentDelay = juce::jlimit (d.minDelay, d.upperDelay, crossfadeFrom + p * (crossfadeTo - crossfadeFrom));
}

forcedinline float DudDelay::saturateLoop_ (float v, float drive) noexcept
{
    // A value that is not finite becomes 0, so it can't circulate in the loop.
    v = vyxdsp::finiteOr (v * std::min (drive, 1.5f), 0.0f);
    const auto v2 = v * v;
    // A rational tanh-like curve, followed by a second stage that keeps the result below 1 / 0.35,
    // about 2.86. With drive 1, an input of 1 becomes 0.778 and then 0.611.
    v = v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
    return v / (0.35f * std::abs (v) + 1.0f);
}

forcedinline void DudDelay::updateDryWetGains_ (float x) noexcept
{
    // The cached value starts at -1, outside the clamped 0..1 range, so the first sample computes
    // the gains. A mix of 0.5 gives 0.707 for both.
    if (x != lastWetX)
    {
        lastWetX = x;
        dryGain = std::cos (x * halfPi);
        wetGain = std::sin (x * halfPi);
    }
}

//==================================================================================================
// One block's smoother ramps; each smoother advances by exactly the block.
struct DudDelay::BlockRamps
{
    BlockRamp time, wet, fb, level, depth, fade, fbFade, ramp, rate, stereo, haas, loopCut, change;

    // When true, process() keeps one Derived for the whole block. A ramp newly used by derive_()
    // has to be tested here, or its changes would arrive in block-sized steps.
    bool derivedSteady() const noexcept
    {
        return time.isSteady() && wet.isSteady() && fb.isSteady() && depth.isSteady()
               && change.isSteady() && stereo.isSteady() && rate.isSteady();
    }

    DudDelay::Derived deriveAt (const DudDelay& delay, float t) const noexcept
    {
        return delay.derive_ (time.at (t), fb.at (t), change.at (t), stereo.at (t), depth.at (t), rate.at (t));
    }
};

DudDelay::BlockRamps DudDelay::readRamps_ (int n) noexcept
{
    BlockRamps r;
    r.time = BlockRamp::read (delayTimeMs, n);
    r.wet = BlockRamp::read (wetAmount, n);
    r.fb = BlockRamp::read (feedbackAmount, n);
    r.level = BlockRamp::read (levelGain, n);
    r.depth = BlockRamp::read (modDepthAmount, n);
    r.fade = BlockRamp::read (onFade, n);
    r.fbFade = BlockRamp::read (feedbackFade, n);
    r.ramp = BlockRamp::read (wetRamp, n);
    r.rate = BlockRamp::read (lfoRateHz, n);
    r.stereo = BlockRamp::read (stereoAmount, n);
    r.haas = BlockRamp::read (haasAmount, n);
    r.loopCut = BlockRamp::read (loopHighPassHz, n);

    // The speed comes from the time ramp just read, so timeChangeAmount can only be read after
    // this.
    setTimeChangeTarget_ (r.time, n);
    r.change = BlockRamp::read (timeChangeAmount, n);
    return r;
}

/** What one sample decides before its channels run: the taps, the gains and the wobble. */
struct DudDelay::SampleState
{
    bool crossfading = false, divisionFade = false;
    float oldGain = 1.0f, newGain = 0.0f;
    float cutoff = 7000.0f;
    float divFadeIn = 1.0f, wetRampValue = 0.0f, repeatGain = 0.0f, writeGain = 0.0f, outputGain = 0.0f;
    float wobble[2] { 0.0f, 0.0f };
    float onAmount = 0.0f;
};

forcedinline DudDelay::SampleState DudDelay::beginSample_ (const Derived& d, const BlockRamps& r, float t) noexcept
{
    SampleState s;

    // --- tap selection
    s.crossfading = crossfadeRemaining >= 1;

    // A request starts only when no crossfade runs and the cooldown is over; until then it stays
    // pending.
    if (! s.crossfading && pendingFlag && cooldownRemaining < 1)
    {
        startPendingCrossfade_ (d);
        s.crossfading = true;
    }
    else if (! s.crossfading && ! pendingFlag)
    {
        // A request waiting for the cooldown holds the tap where the last crossfade left it:
        // following the time ramp meanwhile would jump the read position.
        currentDelay = d.baseDelay;
    }

    if (s.crossfading)
        stepCrossfade_ (d, s.oldGain, s.newGain);

    s.divisionFade = s.crossfading && activeKind == CrossfadeKind::division;

    stepFreeTimeDip_ (r.change.at (t));

    s.cutoff = toneCutoffStep_ (s.crossfading);

    // --- dips and gains
    vyxdsp::setTarget (syncCrossfadeDip, syncCopy && s.crossfading ? crossfadeDipGain : 1.0f);
    // In a synced division change both -3 dB dips apply, which leaves about half the level.
    vyxdsp::setTarget (divisionDip, s.divisionFade ? crossfadeDipGain : 1.0f);
    const auto freeDip = freeTimeDip.getNextValue();
    const auto syncDip = syncCrossfadeDip.getNextValue();
    const auto divDip = divisionDip.getNextValue();
    // Advances only inside a division crossfade; otherwise the gain is plainly 1.
    s.divFadeIn = s.divisionFade ? divisionFadeIn.getNextValue() : 1.0f;

    s.wetRampValue = r.ramp.at (t);
    // Gain of the signal going back into the line. The free-time dip is missing on purpose of
    // effect: it lowers only the output, so the stored echoes keep their level.
    s.repeatGain = r.fbFade.at (t) * d.wetTrim * s.wetRampValue * syncDip * divDip;
    s.writeGain = writeFade.getNextValue();
    s.outputGain = freeDip * syncDip * divDip;

    stepWobble_ (d, s.wobble);

    // --- dry/wet law
    updateDryWetGains_ (clamp01 (r.wet.at (t)));
    s.onAmount = clamp01 (r.fade.at (t));
    return s;
}

// One channel of one sample: tap read, Haas copy, loop, tone, crossing cut, limiter and the dry/wet
// mix. Returns the output sample.
forcedinline float DudDelay::runChannel_ (int c, const Derived& d, const SampleState& s, float haasMix,
                                          float input, float dry, float maxDelay) noexcept
{
    auto& loop = c == 0 ? loopHighPassL : loopHighPassR;
    auto& tone = c == 0 ? toneLowPassL : toneLowPassR;

    const auto y = readTap_ (c, d, s.crossfading, s.oldGain, s.newGain, s.wobble[c], maxDelay);

    auto repeat = y;
    if (c == 1)
    {
        // Pushed on every sample, even at zero mix, so the Haas line already holds current sound
        // when the mix opens. The loop below takes y, so the Haas delay never builds up over the
        // repeats.
        haasLine.pushSample (0, y);
        repeat = y * (1.0f - haasMix) + haasLine.popSample (0) * haasMix;
    }

    // The loop takes the crossfaded read for every kind: switching it from the old tap to the
    // crossfaded one at the end of a division crossfade would step the line content.
    auto v = vyxdsp::finiteOr (loop.processSample (y), 0.0f);
    v = saturateLoop_ (v, d.drive);

    // Written after the read, so this sample can only return as a later repeat. writeGain fades
    // the input alone, not the recirculating part.
    delayLine.write (c, vyxdsp::finiteOr (input * s.writeGain + v * d.loopGain * s.repeatGain, 0.0f));

    if (s.cutoff != toneCutoff[c])
    {
        // A jump of the cutoff bends the repeat audibly; a 2 ms glide does not.
        toneCutoff[c] += juce::jlimit (-toneGlideStep, toneGlideStep, s.cutoff - toneCutoff[c]);
        tone.setCutoffFrequency (std::min (toneCutoff[c], (float) (0.49 * sampleRate)));
    }
    const auto filtered = tone.processSample (0, vyxdsp::finiteOr (repeat, 0.0f));
    lastFiltered[c] = filtered;

    // The first audible repeat on either channel opens the wet ramp after a restart, so the
    // fade-in is not spent on silence.
    if (restarted && std::abs (filtered) > 1.0e-5f)
    {
        restarted = false;
        vyxdsp::setTarget (wetRamp, 1.0f);
    }

    auto wetSample = s.wetRampValue * filtered * s.outputGain;

    if (s.divisionFade)
        wetSample *= divisionCutGain_ (c, filtered, s.divFadeIn);

    // Limits the wet signal alone and comes after every dip and cut, so the dry level is never
    // pulled down by a loud repeat.
    wetSample *= limiterGain_ (c, wetSample);

    // Written as dry plus a scaled difference: an onAmount of 0 gives the dry signal and 1 the
    // full mix.
    return ((dry * dryGain + wetSample * wetGain) - dry) * s.onAmount + dry;
}

//==================================================================================================
void DudDelay::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! isActive())
        return;

    const auto n = (int) block.getNumSamples();
    const auto numChannels = (int) block.getNumChannels();

    if (n <= 0 || n > maxBlockSize || numChannels <= 0)
        return;

    const auto channels = std::min (numChannels, 2);

    // Sets smoother targets, so it has to run before readRamps_() advances those smoothers.
    followChannelsAndModes_ (channels);

    const auto r = readRamps_ (n);

    // One design per block, at the cutoff the ramp reaches by its end.
    updateLoopFilters_ (r.loopCut.end);

    if (delayOffTail)
    {
        const auto wetLevel = [] (float f, float w) { return juce::jlimit (0.0f, 1.0f, f * w); };
        const auto mean = 0.5f * (wetLevel (r.fade.start, r.wet.start) + wetLevel (r.fade.end, r.wet.end));

        // Once the faded-out tail is inaudible the lines are emptied. That also clears
        // delayOffTail, so isActive() can turn false and later blocks are skipped.
        if (mean <= 1.0e-6f && ! onFade.isSmoothing())
            flush();
    }

    // A closed fade leaves the block as it came. During the start hold the work continues
    // regardless, so the line fills and the hold runs down.
    if (startHold == 0 && r.fade.start <= 1.0e-6f && r.fade.end <= 1.0e-6f)
    {
        limiterEnvelope[0] = limiterEnvelope[1] = 1.0f;
        return;
    }

    const vyxdsp::ScopedFlushDenormals noDenormals;

    // The output is written in place, so the dry input must be kept for the mix and for
    // finishBlock_(). In mono the second channel is cleared.
    for (int c = 0; c < 2; ++c)
    {
        if (c < channels)
            dryCopy.copyFrom (c, 0, block.getChannelPointer ((size_t) c), n);
        else
            dryCopy.clear (c, 0, n);
    }

    const auto* dryL = dryCopy.getReadPointer (0);
    const auto* dryR = dryCopy.getReadPointer (1);
    float* out[2] { block.getChannelPointer (0), channels > 1 ? block.getChannelPointer (1) : nullptr };

    const bool steady = r.derivedSteady();
    auto d = deriveAtStart_ (r.time.start, r.fb.start, r.change.start, r.stereo.start, r.depth.start, r.rate.start);
    const auto maxDelay = (float) std::max (5, lineSize.totalSize - 7);
    // Makes t run from 0 on the first sample to 1 on the last; a block of one sample uses only the
    // start values.
    const auto invLast = n > 1 ? 1.0f / (float) (n - 1) : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto t = (float) i * invLast;

        if (! steady)
            d = r.deriveAt (*this, t);

        const auto s = beginSample_ (d, r, t);

        // --- line inputs
        float input[2];
        input[0] = vyxdsp::finiteOr (dryL[i], 0.0f);
        // Mono feeds the left input to both sides, and a right sample that is not finite falls
        // back to the left one.
        input[1] = channels >= 2 ? vyxdsp::finiteOr (dryR[i], input[0]) : input[0];

        // Each channel is its own inlined copy, so the per-channel choices fold away.
        out[0][i] = runChannel_ (0, d, s, 0.0f, input[0], dryL[i], maxDelay);
        if (channels > 1)
            out[1][i] = runChannel_ (1, d, s, r.haas.at (t), input[1], dryR[i], maxDelay);
        // Both channels share the write position, so it moves only after each has read and
        // written.
        delayLine.advance();

        // Comes after the channels, because it acts on the zero-crossing flags they have just
        // updated.
        endSample_ (s.divisionFade, s.crossfading);
    }

    finishBlock_ (out, channels, n, r.level, r.fade, invLast);
}
