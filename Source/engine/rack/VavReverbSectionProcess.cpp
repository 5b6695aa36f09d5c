// The per-block work of the VAV reverb section.
#include "VavReverbSection.h"
#include "RackRamp.h"
#include "engine/ScopedFlushDenormals.h"

#include <cmath>
#include <limits>

namespace
{
    using rackmaths::halfPi;
    // The main engine's share of the wet sum. Both paths of runEngines_ apply it, so the main
    // reverb keeps its level when the tail engine comes in or drops out.
    constexpr float mainSumGain = 0.7943282f;   // -2 dB
    constexpr float tailSumGain = 0.5623413f;   // -5 dB
    // Samples filtered per cutoff update while a cutoff is moving: a block of 100 is filtered in
    // runs of 32, 32, 32 and 4.
    constexpr int filterRun = 32;

    using rackmaths::clamp01;
    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

   #if VYX_REVERB_SSE
    __m128 finiteLanes (__m128 x) noexcept
    {
        // Clearing the sign bit gives the magnitude, and a finite magnitude is at most the largest
        // float. Infinity is above it and a NaN fails the comparison, so both give an all-zero
        // mask; finite lanes give all ones.
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        return _mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), x), largest);
    }

    /** finiteOrZero on four lanes (a zero of the same sign as the one-value result). */
    __m128 finiteOrZero4 (__m128 x) noexcept    { return _mm_and_ps (finiteLanes (x), x); }

    /** isfinite (x) ? x : otherwise on four lanes. */
    __m128 selectFinite4 (__m128 x, __m128 otherwise) noexcept
    {
        const __m128 finite = finiteLanes (x);
        return _mm_or_ps (_mm_and_ps (finite, x), _mm_andnot_ps (finite, otherwise));
    }
   #endif

    bool moving (const juce::SmoothedValue<float>& s, const BlockRamp& r) noexcept
    {
        return s.isSmoothing() || ! r.isSteady();
    }
}

void VavReverbSection::setPostCutoffs_ (float highPassCutoff, float lowPassCutoff) noexcept
{
    // A state-variable filter tuned past Nyquist turns unstable; only low device rates get near it.
    const auto ceiling = (float) (0.49 * sampleRate);
    // At 32 kHz the ceiling is 15680 Hz, so a low-pass asked for at 20000 Hz is set there instead.
    // At 44.1 kHz it is 21609 Hz, above the 20020 Hz that runPostFilters_ asks for at most.
    for (int c = 0; c < 2; ++c)
    {
        postHighPass[c].setCutoffFrequency (std::min (highPassCutoff, ceiling));
        postLowPass[c].setCutoffFrequency (std::min (lowPassCutoff, ceiling));
    }
}

// One switch at a time, and none until the hold has run out. A change turned down here is not
// lost: process() works out predelaySamples anew for each block it processes, so the newest delay
// is compared again later.
void VavReverbSection::startPredelaySwitchIfNeeded_() noexcept
{
    if (switchRemaining > 0 || switchHold > 0)
        return;

    const int inUse = 1 - incomingLine;
    const auto p = juce::jlimit (0.0f, predelayReadLimit, predelaySamples);

    // The distance is measured from the delay being heard, so small steps add up until they pass
    // four samples. With 480 in use, 484 changes nothing and 485 starts a switch.
    if (std::abs (p - lineDelay[inUse]) > 4.0f)
    {
        lineDelay[incomingLine] = p;
        switchRemaining = switchLength;
        switchHold = switchHoldLength;
    }
}

// Both lines are read taps on the one predelayLine; incomingLine names the spare one, and the line
// being heard is the other index. Each sample is read before it is written, and the line advances
// once both channels are done.
void VavReverbSection::runPredelay_ (int n) noexcept
{
    // Line delays only change between blocks, so each tap is worked out once here, and again only
    // when its delay moves.
    ReverbLagrangeLine::Tap taps[2];
    for (int k = 0; k < 2; ++k)
    {
        const float delay = juce::jlimit (1.0f, predelayReadLimit, lineDelay[k]);
        // The negated equality also holds when either side is NaN, so such a cached delay is
        // worked out again instead of being kept.
        if (! (delay == tapDelays[k]))
        {
            tapDelays[k] = delay;
            tapsAtDelays[k] = ReverbLagrangeLine::tapAt (delay);
        }
        taps[k] = tapsAtDelays[k];
    }

    // At half a sample or less the tap hands on the current input, so the floor of one sample
    // above matters only for delays over 0.5: a delay of 0.7 is read at 1.
    const bool passes[2] { lineDelay[0] <= 0.5f, lineDelay[1] <= 0.5f };
    float* wet[2] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };

    const auto readTap = [this, &taps, &passes] (int c, int k, float x)
    {
        if (passes[k])
            return x;
        const float v = predelayLine.read (c, taps[k]);
        return std::isfinite (v) ? v : x;
    };

    // A switch runs its crossfade to its end, then one line goes on alone for the rest of the block.
    int i = 0;
    // The crossfade position lives in switchRemaining, so a switch longer than the block carries
    // on in the next one. With a switchLength of 4, q runs 0, 0.25, 0.5, 0.75; at 0.5 both gains
    // are about 0.707, and the squares of the two gains sum to 1 throughout.
    for (; i < n && switchRemaining > 0; ++i)
    {
        const int inUse = 1 - incomingLine;
        const auto q = clamp01 (1.0f - (float) switchRemaining / (float) switchLength);
        const float gainInUse = std::cos (q * halfPi);
        const float gainIncoming = std::sin (q * halfPi);

        for (int c = 0; c < 2; ++c)
        {
            const float x = wet[c][i];
            const float y = readTap (c, inUse, x) * gainInUse + readTap (c, incomingLine, x) * gainIncoming;
            predelayLine.write (c, x);
            wet[c][i] = std::isfinite (y) ? y : x;
        }

        // The line just faded out becomes the spare, which makes the other one the line in use.
        // That is why inUse is worked out again after the loop.
        if (--switchRemaining == 0)
            incomingLine = inUse;
        predelayLine.advance();
    }

    const int inUse = 1 - incomingLine;
    if (passes[inUse])
    {
        // The tap passes its input: each sample stays (isfinite (x) ? x : x).
        for (; i < n; ++i)
        {
            // The input still goes into the line, so a later switch to a real delay finds recent
            // samples to read.
            for (int c = 0; c < 2; ++c)
                predelayLine.write (c, wet[c][i]);
            predelayLine.advance();
        }
        return;
    }

   #if VYX_REVERB_SSE
    // Both channels at one tap: the reads in lanes, the same steps per channel.
    const auto tap = ReverbLagrangeLine::lanesOf (taps[inUse]);
    for (; i < n; ++i)
    {
        const __m128 x = vyxdsp::reverb::lanePair (wet[0][i], wet[1][i]);
        const __m128 y = selectFinite4 (predelayLine.readPair (tap), x);
        predelayLine.write (0, wet[0][i]);
        predelayLine.write (1, wet[1][i]);
        vyxdsp::reverb::splitLanes (selectFinite4 (y, x), wet[0][i], wet[1][i]);
        predelayLine.advance();
    }
   #else
    for (; i < n; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float x = wet[c][i];
            const float y = readTap (c, inUse, x);
            predelayLine.write (c, x);
            wet[c][i] = std::isfinite (y) ? y : x;
        }
        predelayLine.advance();
    }
   #endif
}

// While either cutoff ramp moves, the block is filtered in short runs with new cutoffs for each;
// otherwise one setting serves it all. A decay that moves alone does not split the block: the
// cutoffs for the block's end are used throughout.
void VavReverbSection::runPostFilters_ (int n, const BlockRamp& hp, const BlockRamp& lp, const BlockRamp& decay) noexcept
{
    const float step = n > 1 ? 1.0f / (float) (n - 1) : 0.0f;

    // Longer decays open the band: the high-pass drops and the low-pass rises with the decay.
    const auto cutoffsAt = [&, this] (float t, float& hpHz, float& lpHz)
    {
        const auto x = openingLaw.get (clamp01 (decay.at (t)), [] (float d) { return std::pow (d, 1.1f); });
        // With 100 Hz and 8000 Hz set and x at 1, the high-pass falls to 66 Hz and the low-pass
        // rises to 9800 Hz. The inner limit holds the ramp value in range, the outer one the
        // shifted result: 20 Hz would fall to 13.2 Hz and is held at 20.
        hpHz = juce::jlimit (20.0f, 20000.0f, juce::jlimit (20.0f, 20000.0f, hp.at (t)) * (1.0f - 0.34f * x));
        // The low-pass stays at least 20 Hz above the high-pass, so the two cannot cross; with
        // both at 20000 Hz and x at 0 it goes to 20020 Hz.
        lpHz = std::max (juce::jlimit (20.0f, 20000.0f, juce::jlimit (20.0f, 20000.0f, lp.at (t)) + 1800.0f * x), hpHz + 20.0f);
    };

    const auto filter = [this] (int from, int count)
    {
       #if VYX_REVERB_SSE
        ReverbTptFilter::processChainPair (postHighPass, postLowPass, wetBuffer.getWritePointer (0, from),
                                           wetBuffer.getWritePointer (1, from), count);
       #else
        for (int c = 0; c < 2; ++c)
        {
            auto* x = wetBuffer.getWritePointer (c, from);
            for (int i = 0; i < count; ++i)
                x[i] = postLowPass[c].process (postHighPass[c].process (x[i]));
        }
       #endif
    };

    float hpHz = 0.0f, lpHz = 0.0f;

    if (std::abs (hp.end - hp.start) > 0.001f || std::abs (lp.end - lp.start) > 0.001f)
    {
        for (int from = 0; from < n; from += filterRun)
        {
            const int count = std::min (filterRun, n - from);
            // Each run takes the cutoffs at its middle: for samples 32 to 63 of a 64-sample block
            // that is 47.5 / 63, about 0.754 of the way along.
            cutoffsAt (((float) from + 0.5f * (float) (count - 1)) * step, hpHz, lpHz);
            setPostCutoffs_ (hpHz, lpHz);
            filter (from, count);
        }
        // The filters now hold mid-run cutoffs. The wanted cutoffs are at least 20 Hz, so -1
        // cannot match and the next block with still cutoffs sets them afresh.
        lastHighPassHz = lastLowPassHz = -1.0f;
        return;
    }

    cutoffsAt (1.0f, hpHz, lpHz);
    if (hpHz != lastHighPassHz || lpHz != lastLowPassHz)
    {
        setPostCutoffs_ (hpHz, lpHz);
        lastHighPassHz = hpHz;
        lastLowPassHz = lpHz;
    }
    filter (0, n);
}

void VavReverbSection::mixIntoOutput_ (const juce::dsp::AudioBlock<float>& block, int n, const BlockRamp& mix,
                                       const BlockRamp& fill, const BlockRamp& onFadeRamp) noexcept
{
    struct Gains { float dry, wet, fade; };
    const int outChannels = std::min (2, (int) block.getNumChannels());
    const bool steady = mix.isSteady() && fill.isSteady() && onFadeRamp.isSteady();

    const auto gainsAt = [&] (float t)
    {
        const float w = clamp01 (clamp01 (mix.at (t)) * fill.at (t));
        // The cosine and sine are kept in members, so a mix that stands still costs no
        // trigonometry, from sample to sample or from block to block.
        if (w != lastMixAmount)
        {
            dryGain = std::cos (w * halfPi);
            wetGain = std::sin (w * halfPi);
            lastMixAmount = w;
        }
        return Gains { dryGain, wetGain, clamp01 (onFadeRamp.at (t)) };
    };
    const auto mixSample = [&] (int i, const Gains& g)
    {
        for (int c = 0; c < outChannels; ++c)
        {
            const float dry = finiteOrZero (dryBuffer.getSample (c, i));
            const float wet = finiteOrZero (wetBuffer.getSample (c, i));
            // At fade 0 this gives the dry sample, at fade 1 the full mix. With dry 0.4, wet 0.2,
            // w at 0.5 and a fade of 0.5, the mix is about 0.4243 and the output 0.4121.
            block.getChannelPointer ((size_t) c)[i] = ((dry * g.dry + wet * g.wet) - dry) * g.fade + dry;
        }
    };

    if (! steady)
    {
        overBlock_ (n, false, gainsAt, mixSample);
        return;
    }

    // Steady gains: four samples at a time, each lane taking the one-sample steps.
    const auto g = gainsAt (0.0f);
    int i = 0;
   #if VYX_REVERB_SSE
    const __m128 dryGain4 = _mm_set1_ps (g.dry), wetGain4 = _mm_set1_ps (g.wet), fade4 = _mm_set1_ps (g.fade);
    for (; i + 4 <= n; i += 4)
        for (int c = 0; c < outChannels; ++c)
        {
            const __m128 dry = finiteOrZero4 (_mm_loadu_ps (dryBuffer.getReadPointer (c, i)));
            const __m128 wet = finiteOrZero4 (_mm_loadu_ps (wetBuffer.getReadPointer (c, i)));
            const __m128 mixed = _mm_add_ps (_mm_mul_ps (dry, dryGain4), _mm_mul_ps (wet, wetGain4));
            _mm_storeu_ps (block.getChannelPointer ((size_t) c) + i, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (mixed, dry), fade4), dry));
        }
   #endif
    for (; i < n; ++i)
        mixSample (i, g);
}

//==================================================================================================
// The steps of process(), in its order.

VavReverbSection::BlockRamps VavReverbSection::readRamps_ (int n) noexcept
{
    // The ramps are read before process() sets any new target, so a target set later in a block
    // first counts in the next block's ramps.
    BlockRamps r;
    r.onFade = BlockRamp::read (reverbOnFade, n);
    r.restart = BlockRamp::read (restartFade, n);
    r.mix = BlockRamp::read (wetMix, n);
    r.fill = BlockRamp::read (fillRamp, n);
    r.hp = BlockRamp::read (highPassHz, n);
    r.lp = BlockRamp::read (lowPassHz, n);
    r.predelay = BlockRamp::read (predelayTimeMs, n);
    r.decay = BlockRamp::read (decayShapedValue, n);
    r.tailAmt = BlockRamp::read (tailAmount, n);
    r.tailIn = BlockRamp::read (tailInputGain, n);
    r.tailRet = BlockRamp::read (tailReturnGain, n);
    r.mainEn = BlockRamp::read (mainGuard.enable, n);
    r.tailEn = BlockRamp::read (tailGuard.enable, n);
    return r;
}

// The dry copy, and the send faded by the on and restart fades.
void VavReverbSection::readInput_ (const juce::dsp::AudioBlock<float>& block, int n, const BlockRamps& r) noexcept
{
    const int numChannels = (int) block.getNumChannels();
    float* wet[2] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    float* dry[2] { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };
    // A mono block feeds channel 0 to both sides, as min (1, 0) is 0; the wet path stays stereo,
    // and mixIntoOutput_ then writes the one channel back. At least one channel is needed, which
    // process() checks.
    const float* in[2] { block.getChannelPointer (0), block.getChannelPointer ((size_t) std::min (1, numChannels - 1)) };

    overBlock_ (n, r.onFade.isSteady() && r.restart.isSteady(),
                [&r] (float t) { return clamp01 (r.onFade.at (t) * r.restart.at (t)); },
                [&] (int i, float g)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        const float x = finiteOrZero (in[c][i]);
                        dry[c][i] = x;
                        wet[c][i] = x * g;
                    }
                });
    tailBuffer.clear (0, n);
}

// The decay law runs only when its block average moves.
void VavReverbSection::updateMainEngine_ (const BlockRamp& decay) noexcept
{
    const float d = clamp01 (0.5f * (decay.start + decay.end));
    // The record moves only here (and in prepare, which applies it): a steady decay leaves the
    // engine as it is.
    if (d != lastDecayApplied)
    {
        applyMainDecayLaw (mainRecord, d);
        lastDecayApplied = d;
        if (RackReverbEngine::settingsDiffer (mainEngine.getParams(), mainRecord))
            mainEngine.applyParams (mainRecord);
    }
}

// The tail engine runs only while "Tail" is above silence and the reverb sounds; its send is the
// predelayed wet signal.
void VavReverbSection::updateTailEngine_ (int n, const BlockRamps& r) noexcept
{
    // The ends alone would miss a gain that has only begun to rise: both may still be under 0.0001
    // while its smoother runs.
    const bool tailWanted = std::abs (r.tailIn.start) > 1.0e-4f || std::abs (r.tailIn.end) > 1.0e-4f
                            || std::abs (r.tailRet.start) > 1.0e-4f || std::abs (r.tailRet.end) > 1.0e-4f
                            || moving (tailInputGain, r.tailIn) || moving (tailReturnGain, r.tailRet);
    const bool reverbSounds = moving (reverbOnFade, r.onFade) || reverbOnFade.getTargetValue() > 1.0e-4f;
    tailActive = tailWanted && reverbSounds;

    // The reset runs on going active as well as on going idle, and tailRunning keeps it from
    // running again while nothing changes.
    if (tailActive != tailRunning)
    {
        resetTailEngine_();
        tailRunning = tailActive;
    }

    if (! tailActive)
        return;

    const float t = clamp01 (0.5f * (r.tailAmt.start + r.tailAmt.end));
    // A "Tail" move made while the engine is idle is not missed: lastTailApplied still holds the
    // old value, so the first active block applies the new one.
    if (t != lastTailApplied)
    {
        applyTailLaw (tailRecord, t);
        lastTailApplied = t;
        if (RackReverbEngine::settingsDiffer (tailEngine.getParams(), tailRecord))
            tailEngine.applyParams (tailRecord);
    }

    // The copy must come after runPredelay_ and before runEngines_, which overwrites the wet
    // buffer with the main engine's output.
    for (int c = 0; c < 2; ++c)
        tailBuffer.copyFrom (c, 0, wetBuffer, c, 0, n);
}

// Both engines with their guards, summed into the wet buffer.
void VavReverbSection::runEngines_ (int n, const BlockRamps& r) noexcept
{
    float* wet[2] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    if (! tailActive)
    {
        mainEngine.processStereo (wet[0], wet[1], n);
        if (mainGuard.apply (wet[0], wet[1], n, r.mainEn))
            mainEngine.reset();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                wet[c][i] = finiteOrZero (wet[c][i] * mainSumGain);
        return;
    }

    float* tail[2] { tailBuffer.getWritePointer (0), tailBuffer.getWritePointer (1) };
    overBlock_ (n, r.tailIn.isSteady(), [&r] (float t) { return clamp01 (r.tailIn.at (t)); },
                [&tail] (int i, float g)
                {
                    tail[0][i] *= g;
                    tail[1][i] *= g;
                });

    // The engines are independent, so they run side by side before either guard looks at its block.
    enginePair.processStereo (mainEngine, wet[0], wet[1], tailEngine, tail[0], tail[1], n);
    if (mainGuard.apply (wet[0], wet[1], n, r.mainEn))
        mainEngine.reset();
    if (tailGuard.apply (tail[0], tail[1], n, r.tailEn))
        tailEngine.reset();

    overBlock_ (n, r.tailRet.isSteady(), [&r] (float t) { return tailSumGain * clamp01 (r.tailRet.at (t)); },
                [&wet, &tail] (int i, float g)
                {
                    for (int c = 0; c < 2; ++c)
                        wet[c][i] = finiteOrZero (wet[c][i] * mainSumGain + tail[c][i] * g);
                });
}

//==================================================================================================
void VavReverbSection::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! isActive())
        return;

    const int n = (int) block.getNumSamples();
    const int numChannels = (int) block.getNumChannels();
    if (n <= 0 || numChannels <= 0)
        return;

    // Processing is in place, so passing a block through means leaving it alone.
    if (n > maxBlockSize || wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() < n)
        return;

    const vyxdsp::ScopedFlushDenormals noDenormals;

    mainGuard.countDown (n);
    tailGuard.countDown (n);
    switchHold = std::max (0, switchHold - n);

    const auto r = readRamps_ (n);
    predelaySamples = predelayToSamples_ (r.predelay.end);

    // Switched off and every fade over: flush, and the block passes untouched.
    if (reverbOffTail
        && reverbOnFade.getCurrentValue() <= 1.0e-6f && reverbOnFade.getTargetValue() <= 1.0e-6f && ! reverbOnFade.isSmoothing()
        && mainGuard.enable.getCurrentValue() <= 1.0e-4f && ! mainGuard.enable.isSmoothing())
    {
        reset();
        return;
    }

    if (fillHold > 0)
        vyxdsp::setTarget (fillRamp, 0.0f);

    readInput_ (block, n, r);

    startPredelaySwitchIfNeeded_();
    runPredelay_ (n);

    updateMainEngine_ (r.decay);
    updateTailEngine_ (n, r);
    runEngines_ (n, r);

    runPostFilters_ (n, r.hp, r.lp, r.decay);

    // ---- wet/dry, or the dry input alone while the wet mix is held
    if (fillHold < 1)
    {
        mixIntoOutput_ (block, n, r.mix, r.fill, r.onFade);
    }
    else
    {
        // The block has been left dry while the engines ran on. With a hold of 1000 and blocks of
        // 480 it goes 520, 40, then below zero: three dry blocks, and the fourth mixes the wet
        // signal in again through the fill ramp.
        fillHold -= n;
        if (fillHold <= 0)
        {
            fillHold = 0;
            vyxdsp::setTarget (fillRamp, 1.0f);
        }
    }
}
