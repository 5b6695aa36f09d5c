// Lifecycle, settings mapping and control laws of the VAV reverb section.
#include "VavReverbSection.h"
#include "RackRamp.h"

#include <cmath>
#include <limits>

namespace
{
    using rackmaths::clamp01;

    // Make-up gain breakpoints: decay time (s) -> main engine output gain (dB), linear in log time.
    constexpr int makeUpPoints = 16;
    // Must stay strictly ascending, and its ends must match the 0.1 to 10 s clamp in makeUpGainDb,
    // which divides by the log ratio of neighbouring entries. The two tables pair up by index.
    constexpr double makeUpSeconds[makeUpPoints] { 0.1, 0.13, 0.17, 0.22, 0.3, 0.4, 0.55, 0.75,
                                                   1.0, 1.4, 2.0, 2.8, 4.0, 5.6, 8.0, 10.0 };
    constexpr double makeUpDb[makeUpPoints] { 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0,
                                              11.44, 9.54, 7.44, 5.55, 3.63, 2.06, 0.47, -1.47 };
}

//==================================================================================================
void VavReverbSection::OutputGuard::prepare (double rate) noexcept
{
    // At least one sample, since apply() takes any cooldown of 1 or more as still running. At 48
    // kHz this is 43200 samples.
    cooldownLength = (int) std::max (1LL, std::llround (0.9 * rate));
    enableRampLength = (int) std::floor (0.12 * rate);
    enable.reset (enableRampLength);
    clear();
}

void VavReverbSection::OutputGuard::clear() noexcept
{
    enable.setCurrentAndTargetValue (1.0f);
    cooldown = 0;
    lastGood[0] = lastGood[1] = 0.0f;
}

void VavReverbSection::OutputGuard::countDown (int numSamples) noexcept
{
    // Leaving early when no cooldown runs means the enable target is raised only in the block
    // where a cooldown ends. Raising it every block would undo the 0 target that
    // updateSwitchAndTargets sets at switch-off.
    if (cooldown <= 0)
        return;

    // Works in whole blocks, so the fade back in starts at the first call at or past the end:
    // 43200 samples in blocks of 512 take 85 calls.
    cooldown = std::max (0, cooldown - numSamples);
    if (cooldown == 0)
        vyxdsp::setTarget (enable, 1.0f);
}

bool VavReverbSection::OutputGuard::apply (float* left, float* right, int numSamples, const BlockRamp& enableRamp) noexcept
{
    float* channels[2] { left, right };
    bool nonFinite = false;

    const auto gainAt = [&enableRamp] (float t) { return clamp01 (enableRamp.at (t)); };
    // Builds the per-sample step for one channel. The channel index is captured by value because
    // the returned lambda outlives this call; the rest is shared by reference, so a bad sample on
    // either channel raises the same nonFinite flag.
    const auto guardFor = [&] (int c)
    {
        return [&, c] (int i, float gain)
        {
            auto* x = channels[c];
            if (std::isfinite (x[i]))
            {
                // The clamp comes before the gain, so the limit applies to the raw engine level: a
                // sample of 200 at gain 0.5 leaves as 48, not 96. lastGood holds the scaled value.
                x[i] = juce::jlimit (-96.0f, 96.0f, x[i]) * gain;
                lastGood[c] = x[i];
            }
            else
            {
                nonFinite = true;
                x[i] = lastGood[c];
            }
        };
    };

    if (! enableRamp.isSteady())
    {
        // Passing false makes overBlock_ read the gain anew for each sample, with t reaching 1 on
        // the last sample of the block.
        for (int c = 0; c < 2; ++c)
            overBlock_ (numSamples, false, gainAt, guardFor (c));
    }
    else
    {
        // A steady enable: four samples at a time while all four are finite, the same steps per lane;
        // from the first four holding a non-finite sample on, one at a time. Both channels go
        // together while both are finite, then each on its own from where they parted.
        const float gain = gainAt (0.0f);
        int together = 0;
       #if VYX_REVERB_SSE
        const __m128 g = _mm_set1_ps (gain), limit = _mm_set1_ps (96.0f), largest = _mm_set1_ps (std::numeric_limits<float>::max());
        const auto finite4 = [largest] (__m128 v)
        {
            // Masking off the sign bit gives the absolute value. Infinity exceeds the largest
            // float and a NaN fails any ordered comparison, so all four mask bits are set only
            // when all four lanes are finite.
            return _mm_movemask_ps (_mm_cmple_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), v), largest)) == 0xF;
        };
        const auto clampScaled = [g, limit] (__m128 v) { return _mm_mul_ps (_mm_min_ps (limit, _mm_max_ps (_mm_set1_ps (-96.0f), v)), g); };

        for (; together + 4 <= numSamples; together += 4)
        {
            const __m128 l = _mm_loadu_ps (left + together), r = _mm_loadu_ps (right + together);
            // Breaks before either channel is stored. The samples from here on are still unscaled,
            // so the loops below can take them up without applying the gain twice.
            if (! (finite4 (l) && finite4 (r)))
                break;
            _mm_storeu_ps (left + together, clampScaled (l));
            _mm_storeu_ps (right + together, clampScaled (r));
        }
       #endif

        for (int c = 0; c < 2; ++c)
        {
            auto* x = channels[c];
            int i = together;
           #if VYX_REVERB_SSE
            for (; i + 4 <= numSamples; i += 4)
            {
                const __m128 v = _mm_loadu_ps (x + i);
                if (! finite4 (v))
                    break;
                _mm_storeu_ps (x + i, clampScaled (v));
            }
            // The vector loops don't track lastGood, so it is caught up here, before the scalar
            // guard may need it. With nothing done by vector, the value from the previous block
            // stays.
            if (i > 0)
                lastGood[c] = x[i - 1];
           #endif
            const auto guard = guardFor (c);
            // Finishes the up to three samples left over, or everything from the first group of
            // four with a non-finite sample.
            for (; i < numSamples; ++i)
                guard (i, gain);
        }
    }

    if (! nonFinite)
        return false;

    // One bad sample on one side silences both channels for the whole block, including samples
    // already scaled above.
    for (auto* x : channels)
        juce::FloatVectorOperations::clear (x, numSamples);

    // During a cooldown bad blocks are still silenced, but no further engine reset is asked for
    // and the running countdown is not extended.
    if (cooldown >= 1)
        return false;

    lastGood[0] = lastGood[1] = 0.0f;
    // SmoothedValue's reset jumps to the current target and only sets the ramp length, so the
    // value is forced to 0 after it. The enable then stays at 0 until countDown() ends the
    // cooldown and sets the target back to 1.
    enable.reset (enableRampLength);
    enable.setCurrentAndTargetValue (0.0f);
    cooldown = cooldownLength;
    return true;
}

//==================================================================================================
VavReverbSection::VavReverbSection()
{
    for (auto& f : postHighPass)
        f.setHighPass (true);
}

// The decay, feedback and tail fields here are the ones applyMainDecayLaw overwrites. For decays
// of 0.1 and up the law gives these same values for the feedback ceiling (0.985) and tail send
// (0.08), so keep both places in step.
VavReverbSection::Params VavReverbSection::mainVoicing() noexcept
{
    Params p;
    p.decay = 0.68f;            p.damping = 0.3f;           p.predelayMs = 0.0f;        p.width = 1.8f;
    p.inputDiffusion = 0.8f;    p.modRate = 0.23f;          p.modDepth = 0.6f;          p.bassMultiplier = 1.44f;
    p.crossover = 0.34f;        p.inputTone = 0.62f;        p.toneBalance = 0.54f;      p.shape = 0.5f;
    p.seed = 0.37f;             p.decayMinSec = 0.1f;       p.decayMidSec = 4.0f;       p.decayMaxSec = 10.0f;
    p.feedbackCeiling = 0.985f; p.loopTapMs = 61.4f;
    p.tapMs1 = 61.0f;           p.tapMs2 = 137.0f;          p.tapMs3 = 93.0f;           p.tapMs4 = 163.0f;
    p.tankApMs1 = 37.57f;       p.tankApMs2 = 31.5f;        p.tankApCoef2 = 0.49f;
    p.tankApMs3 = 76.5f;        p.tankApCoef3 = -0.34f;
    p.tankApModScale1 = 1.0555555f;                         p.tankApModScale3 = 0.6666666f;
    p.sideApMs1 = 2.2f;
    p.earlyTapMs1 = 2.4f;       p.earlyTapMs2 = 5.1f;       p.earlyTapMs3 = 7.9f;
    p.earlyTapMs4 = 11.3f;      p.earlyTapMs5 = 15.6f;      p.earlyLevel = 0.12f;
    p.earlyGain1 = 0.34f;       p.earlyGain2 = 0.25f;       p.earlyGain3 = 0.2f;
    p.earlyGain4 = 0.17f;       p.earlyGain5 = 0.13f;       p.earlyCrossGain = -0.18f;
    p.shortTapGain1 = 0.15f;    p.shortTapGain2 = 0.09f;    p.outToneMix = 0.33f;       p.inputGain = 1.25f;
    p.tailSend = 0.08f;         p.tailLevel = 0.14f;        p.tailDecaySec = 1.4f;      p.tailTone = 0.2f;
    p.tailLengthMs = 104.0f;
    return p;
}

// applyTailLaw later replaces the decay, feedback, input diffusion and tail fields; tap times,
// early gains, modulation and tone stay as set here.
VavReverbSection::Params VavReverbSection::tailVoicing() noexcept
{
    Params p;
    p.decay = 0.0f;             p.damping = 0.36f;          p.predelayMs = 0.0f;        p.width = 1.98f;
    p.inputDiffusion = 0.9f;    p.modRate = 0.21f;          p.modDepth = 0.36f;         p.bassMultiplier = 0.78f;
    p.crossover = 0.24f;        p.inputTone = 0.76f;        p.toneBalance = 0.78f;      p.shape = 0.3f;
    p.seed = 0.79f;             p.decayMinSec = 1.2f;       p.decayMidSec = 4.6f;       p.decayMaxSec = 6.0f;
    p.feedbackCeiling = 0.9f;   p.loopTapMs = 84.0f;
    p.tapMs1 = 46.0f;           p.tapMs2 = 71.0f;           p.tapMs3 = 63.0f;           p.tapMs4 = 101.0f;
    p.tankApMs1 = 37.57f;       p.tankApMs2 = 31.5f;        p.tankApCoef2 = 0.44f;
    p.tankApMs3 = 76.0f;        p.tankApCoef3 = -0.36f;
    p.tankApModScale1 = 0.774074f;                          p.tankApModScale3 = 0.4888889f;
    p.sideApMs1 = 2.2f;
    p.earlyTapMs1 = 1.75f;      p.earlyTapMs2 = 3.95f;      p.earlyTapMs3 = 6.4f;
    p.earlyTapMs4 = 8.9f;       p.earlyTapMs5 = 12.4f;      p.earlyLevel = 0.03f;
    p.earlyGain1 = 0.56f;       p.earlyGain2 = 0.38f;       p.earlyGain3 = 0.27f;
    p.earlyGain4 = 0.21f;       p.earlyGain5 = 0.14f;       p.earlyCrossGain = -0.3f;
    p.shortTapGain1 = 0.17f;    p.shortTapGain2 = 0.11f;    p.outToneMix = 0.38f;       p.inputGain = 1.08f;
    p.tailSend = 0.3f;          p.tailLevel = 0.3f;         p.tailDecaySec = 6.8f;      p.tailTone = 0.12f;
    p.tailLengthMs = 176.0f;
    return p;
}

//==================================================================================================
double VavReverbSection::tailSeconds (double decayControl, double predelayMs, bool tailOn) noexcept
{
    // In single precision, as the control's text computes it.
    const auto decay = juce::jlimit (0.0f, 1.0f, (float) decayControl);
    const auto decaySeconds = 0.1f * std::pow (100.0f, std::pow (decay, 0.32007185f));
    // A decay control of 0.5 gives 0.1 * 100^0.801, or 4 s. With 22 ms of predelay the result is
    // 0.022 + 4 * 3.636 + 1, about 15.57 s.
    const double predelay = juce::jlimit (0.0, 250.0, predelayMs) * 0.001;

    const double seconds = predelay + (double) decaySeconds * 1.5 * 2.424 + 1.0;
    // 21.816 is 6 * 1.5 * 2.424, the same formula at the 6 s that applyTailLaw reaches at most.
    // The tail engine therefore sets the length until the main decay passes 6 s.
    return tailOn ? juce::jmax (seconds, predelay + 21.816 + 1.0) : seconds;
}

float VavReverbSection::shapedDecay (float decayControl) noexcept
{
    const auto x = clamp01 (decayControl);
    // Both branches give 0.1 at x = 0.1, so the curve has no jump. Halfway down, 0.05 becomes
    // about 0.011.
    return x <= 0.1f ? 0.1f * std::pow (x / 0.1f, 3.2f) : x;
}

float VavReverbSection::mainDecaySeconds (float decayMinSec, float d) noexcept
{
    // The engine's own decay law with the main record's 4 s midpoint and 10 s top.
    const double t0 = std::max ((double) decayMinSec, 0.025);
    // Keeps the top above the bottom, so the log ratio below is never a division by zero.
    const double top = std::max (10.0, t0 + 0.05);
    const double x = juce::jlimit (0.01, 0.99, std::log (4.0 / t0) / std::log (top / t0));
    // Picks the exponent that makes d = 0.5 land on 4 s. With t0 = 0.1, x is log 40 / log 100 =
    // 0.801 and e is 0.320, the exponent tailSeconds has written out.
    double e = -std::log (x) / std::log (2.0);
    if (! std::isfinite (e) || e < 0.05)
        e = 1.0;
    return (float) (t0 * std::pow (top / t0, std::pow (std::max (0.0, (double) d), e)));
}

float VavReverbSection::makeUpGainDb (float decaySeconds) noexcept
{
    const double tc = juce::jlimit (0.1, 10.0, (double) decaySeconds);

    int k = 0;
    // Stops one short of the last point so that k + 1 stays inside the tables.
    for (int j = 1; j < makeUpPoints - 1; ++j)
        if (tc > makeUpSeconds[j])
            k = j;

    // For 3 s, k points at 2.8 s and f is log(3 / 2.8) / log(4 / 2.8) = 0.193, giving 5.55 - 0.193
    // * 1.92, about 5.18 dB.
    const double f = juce::jlimit (0.0, 1.0, std::log (tc / makeUpSeconds[k]) / std::log (makeUpSeconds[k + 1] / makeUpSeconds[k]));
    return (float) (makeUpDb[k] + f * (makeUpDb[k + 1] - makeUpDb[k]));
}

void VavReverbSection::applyMainDecayLaw (Params& p, float d) noexcept
{
    d = clamp01 (d);
    // Below 0.1 the loop, its tail line and its minimum time close down together toward a dry slap.
    const float q = d >= 0.1f ? 1.0f : std::pow (std::max (0.0f, d) / 0.1f, 2.6f);

    p.decay = d;
    p.decayMinSec = d < 0.1f ? 0.005f + 0.095f * q : 0.1f;
    p.decayMidSec = 4.0f;
    p.decayMaxSec = 10.0f;
    p.predelayMs = 0.0f;
    // q is 1 from d = 0.1 up, so the ceiling sits at 0.985 there. At d = 0.05, q is 0.5^2.6 =
    // 0.165 and the ceiling drops to about 0.175.
    p.feedbackCeiling = 0.015f + 0.97f * q;
    p.tailSend = 0.08f * std::pow (q, 1.7f);
    p.tailLevel = 0.14f * std::pow (q, 1.85f);
    p.tailDecaySec = 0.12f + 1.28f * q;
    p.tailTone = 0.42f - 0.22f * q;
    // Has to follow the decayMinSec line above, because the make-up gain is worked out from the
    // decay time that minimum gives. At d = 0.5 the time is 4 s and the gain 3.63 dB.
    p.outputGainDb = makeUpGainDb (mainDecaySeconds (p.decayMinSec, d));
}

void VavReverbSection::applyTailLaw (Params& p, float t) noexcept
{
    t = clamp01 (t);
    // t = 0.5 asks for about 3.02 s, which the inversion below turns into a decay of about 0.118.
    // Its power, 3.841593, belongs to the 1.2 / 4.6 / 6 s times, so changing any of them means
    // working it out again.
    const double seconds = 1.2 + 4.8 * std::pow ((double) t, 1.4);

    // Inverts the engine's decay law for 1.2 / 4.6 / 6 s so that the tail lasts `seconds`.
    p.decay = (float) juce::jlimit (0.0, 1.0, std::pow (std::log (std::min (6.0, seconds) / 1.2) / std::log (5.0), 3.841593));
    p.decayMinSec = 1.2f;
    p.decayMidSec = 4.6f;
    p.decayMaxSec = 6.0f;
    p.predelayMs = 0.0f;
    p.feedbackCeiling = 0.84f + 0.1f * t;
    p.inputDiffusion = 0.86f + 0.1f * t;
    p.tailSend = 0.24f + 0.22f * t;
    p.tailLevel = 0.18f + 0.16f * t;
    p.tailDecaySec = 5.0f + 4.5f * t;
    p.tailTone = 0.14f + 0.04f * t;
    p.tailDiffusion = 0.99f + 0.01f * t;
}

//==================================================================================================
void VavReverbSection::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, newMaxBlockSize);

    for (auto* b : { &wetBuffer, &dryBuffer, &tailBuffer })
    {
        b->setSize (2, maxBlockSize, false, true, false);
        b->clear();
    }

    // Two samples beyond the longest delay, as the framework's lines hold.
    const int maximumDelay = (int) std::ceil (0.205 * sampleRate) + 8;
    predelayLine.allocate (maximumDelay + 2);
    // Upper bound for predelayToSamples_. At 48 kHz it is about 9847 samples, above the 9600 of
    // the longest 200 ms request, so ordinary settings don't reach it.
    predelayReadLimit = (float) (maximumDelay - 1);

    for (int c = 0; c < 2; ++c)
    {
        for (auto* f : { &postHighPass[c], &postLowPass[c] })
        {
            f->prepare (sampleRate);
            f->setResonance (0.707f);
        }
    }
    // The same cutoffs that the highPassHz and lowPassHz smoothers start from below.
    setPostCutoffs_ (100.0f, 8000.0f);

    const auto ramp = [this] (Smoother& s, double seconds, float value)
    {
        s.reset (sampleRate, seconds);
        s.setCurrentAndTargetValue (value);
    };
    ramp (reverbOnFade, 0.030, 0.0f);
    ramp (restartFade, 0.012, 1.0f);
    ramp (wetMix, 0.023, 0.0f);
    ramp (fillRamp, 0.023, 1.0f);
    ramp (highPassHz, 0.023, 100.0f);
    ramp (lowPassHz, 0.023, 8000.0f);
    ramp (predelayTimeMs, 0.120, 22.0f);
    ramp (decayShapedValue, 0.110, 0.5f);
    ramp (tailAmount, 0.080, 0.0f);
    ramp (tailInputGain, 0.065, 0.0f);
    ramp (tailReturnGain, 0.080, 0.0f);

    latestPredelayMs = 22.0f;
    // Both lines start on the same delay with no switch pending, so there is nothing to crossfade
    // at first.
    predelaySamples = lineDelay[0] = lineDelay[1] = predelayToSamples_ (latestPredelayMs);
    incomingLine = 1;
    switchRemaining = switchHold = 0;
    switchLength = (int) std::max (1LL, std::llround (0.06 * sampleRate));
    switchHoldLength = (int) std::max (1LL, std::llround (0.006 * sampleRate));

    // -1 lies outside the 0..1 range of both controls, so no real value can match it.
    lastDecayApplied = lastTailApplied = -1.0f;
    mainGuard.prepare (sampleRate);
    tailGuard.prepare (sampleRate);

    mainRecord = mainVoicing();
    tailRecord = tailVoicing();
    mainEngine.prepare (sampleRate);
    mainEngine.applyParams (mainRecord);
    tailEngine.prepare (sampleRate);
    tailEngine.applyParams (tailRecord);
}

// Leaves reverbOnFade, wetMix, the decay and the cutoff smoothers alone. updateFadesAndTransport
// calls this just after setting the on-fade target, and clearing that here would lose the fade in.
void VavReverbSection::reset() noexcept
{
    reverbOffTail = tailActive = tailRunning = false;
    mainEngine.reset();
    tailEngine.reset();

    predelayLine.clear();
    for (auto* b : { &wetBuffer, &dryBuffer, &tailBuffer })
        b->clear();
    for (int c = 0; c < 2; ++c)
    {
        postHighPass[c].reset();
        postLowPass[c].reset();
    }

    fillRamp.setCurrentAndTargetValue (1.0f);
    restartFade.setCurrentAndTargetValue (1.0f);
    mainGuard.clear();
    tailGuard.clear();
    fillHold = 0;
    lastHighPassHz = lastLowPassHz = -1.0f;

    // Jumps straight to the latest request: the line has just been cleared, so there is no old
    // sound to glide or crossfade from.
    predelayTimeMs.setCurrentAndTargetValue (latestPredelayMs);
    predelaySamples = lineDelay[0] = lineDelay[1] = predelayToSamples_ (latestPredelayMs);
    incomingLine = 1;
    switchRemaining = switchHold = 0;

    // The tail starts again from silence; the next updateSwitchAndTargets gives these three their
    // targets back.
    tailAmount.setCurrentAndTargetValue (0.0f);
    tailInputGain.setCurrentAndTargetValue (0.0f);
    tailReturnGain.setCurrentAndTargetValue (0.0f);
}

bool VavReverbSection::isActive() const noexcept
{
    // The on-fade target is tested as well as its movement, so the section counts as active
    // through a fill hold, when the fill ramp may be standing still at 0.
    return reverbOffTail || tailActive
           || reverbOnFade.isSmoothing() || reverbOnFade.getTargetValue() > 1.0e-4f
           || fillRamp.isSmoothing();
}

float VavReverbSection::predelayToSamples_ (float ms) const noexcept
{
    return juce::jlimit (0.0f, predelayReadLimit, ms * (float) sampleRate / 1000.0f);
}

void VavReverbSection::resetTailEngine_() noexcept
{
    tailEngine.reset();
    // The guard's enable and cooldown are kept on purpose: clearing them would allow another reset
    // before the 0.9 s are over.
    tailGuard.lastGood[0] = tailGuard.lastGood[1] = 0.0f;
}

//==================================================================================================
void VavReverbSection::updateSwitchAndTargets (const EngineSettings& s, bool wasOn) noexcept
{
    // Acts only on the block where the switch goes from on to off. reverbOffTail then keeps
    // isActive() true after the on-fade has settled at 0.
    if (wasOn && ! s.reverbOn)
    {
        reverbOffTail = true;
        tailActive = false;
        vyxdsp::setTarget (mainGuard.enable, 0.0f);
    }

    // Non-finite controls leave the targets where they were (setTarget ignores them).
    const auto tail = juce::jlimit (0.0f, 1.0f, s.reverbTail);
    vyxdsp::setTarget (tailAmount, tail);
    // Send and return are both shaped, so the tail level follows their product: a control of 0.5
    // gives 0.518 in and 0.411 back, about 0.21 overall.
    vyxdsp::setTarget (tailInputGain, tailInputLaw.get (tail, [] (float t) { return std::pow (t, 0.95f); }));
    vyxdsp::setTarget (tailReturnGain, tailReturnLaw.get (tail, [] (float t) { return 0.88f * std::pow (t, 1.1f); }));

    // latestPredelayMs is a plain float that reset() and the fill hold also read, so a non-finite
    // request has to be stopped here and the last good one kept.
    if (std::isfinite (s.reverbPredelayMs))
        latestPredelayMs = juce::jlimit (0.0f, 200.0f, s.reverbPredelayMs);
    vyxdsp::setTarget (predelayTimeMs, latestPredelayMs);

    vyxdsp::setTarget (highPassHz, juce::jlimit (20.0f, 20000.0f, s.reverbHpfHz));
    vyxdsp::setTarget (lowPassHz, juce::jlimit (100.0f, 20000.0f, s.reverbLpfHz));
    // Tested on the raw control, since the clamp inside shapedDecay could turn an infinity into an
    // ordinary value.
    if (std::isfinite (s.reverbDecay))
        vyxdsp::setTarget (decayShapedValue, shapedDecay (s.reverbDecay));
}

// Runs after updateSwitchAndTargets in the same update, because the fill hold uses the
// latestPredelayMs stored there.
void VavReverbSection::updateFadesAndTransport (const EngineSettings& s, bool wasOn) noexcept
{
    // Whether the old sound still rings is judged before the on-fade is told to rise, or a fade
    // that was asked to move this very call would count as sound.
    const bool stillAudible = reverbOnFade.getCurrentValue() > 1.0e-4f || reverbOnFade.isSmoothing();

    vyxdsp::setTarget (wetMix, juce::jlimit (0.0f, 1.0f, s.reverbMix));
    vyxdsp::setTarget (reverbOnFade, s.reverbOn ? 1.0f : 0.0f);

    if (! wasOn && s.reverbOn)
    {
        reverbOffTail = false;
        vyxdsp::setTarget (mainGuard.enable, 1.0f);
        const bool tailWasActive = tailActive;
        tailActive = false;

        if (stillAudible || tailWasActive)
        {
            // Switched back on while the old sound rings: nothing is flushed and the wet signal
            // stays open, as the line still holds usable audio.
            fillHold = 0;
            fillRamp.setCurrentAndTargetValue (1.0f);
        }
        else
        {
            // Comes before the two lines below because reset() itself sets fillHold to 0 and the
            // fill ramp to 1.
            reset();
            // Adding 0.5 before floor rounds to the nearest sample: 22 ms at 48 kHz holds for
            // 1056. With no predelay there is nothing to wait for and the ramp starts open at 1.
            fillHold = std::max (0, (int) std::floor (sampleRate * juce::jlimit (0.0, 0.21, (double) latestPredelayMs / 1000.0) + 0.5));
            fillRamp.setCurrentAndTargetValue (fillHold < 1 ? 1.0f : 0.0f);
        }
    }

    if (s.reverbOn && s.hostPlayStarted)
    {
        // Takes the longer of the two holds, so a transport start in the same call as a switch-on
        // can't cut the predelay fill short. On its own it holds 10 ms, 480 samples at 48 kHz.
        fillHold = std::max (fillHold, (int) std::floor (sampleRate * 0.01 + 0.5));
        if (fillHold < 1)
            fillHold = 0;

        // Forcing 0 first is what makes the fade happen: with the ramp already resting at 1,
        // setting the target to 1 alone would change nothing. The same goes for restartFade.
        fillRamp.setCurrentAndTargetValue (0.0f);
        fillRamp.setTargetValue (1.0f);
        restartFade.setCurrentAndTargetValue (0.0f);
        restartFade.setTargetValue (1.0f);
    }
}
