/*
 * Turns one block of dry audio into a chorus mix in place. The settings calls only aim smoothers
 * and set flags; process() then reads those smoothers as ramps, renders a separate wet block from
 * a copy of the input and crossfades the two. One product of mix, on and position gains decides
 * how much wet is heard, so each transition works by pulling a factor to zero before the delay
 * lines are cleared or refilled. Switch and position must be updated before the transitions, which
 * rely on the flags and gain targets it leaves.
 */
#include "RackChorusStage.h"

#include "RackRamp.h"
#include "engine/DspHelpers.h"
#include "engine/ScopedFlushDenormals.h"

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define VYX_CHORUS_SSE 1
#else
 #define VYX_CHORUS_SSE 0
#endif

namespace
{
    using rackmaths::halfPi;
    constexpr float shelfGainFactor = 0.84139514f * 0.84139514f; // -3 dB

    // The rule: sums in double, in sample order.
    bool sameChannelsExactly (const float* dryL, const float* dryR, int n) noexcept
    {
        // Both sums run over the same samples, so their ratio is a level-independent measure of
        // how far the channels differ.
        double diff = 0.0, sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto l = (double) vyxdsp::finiteOr (dryL[i], 0.0f);
            const auto r = (double) vyxdsp::finiteOr (dryR[i], 0.0f);
            diff += std::abs (l - r);
            sum += std::abs (l) + std::abs (r);
        }
        // Near silence counts as mono, which also keeps the division away from zero. With a
        // constant left of 0.5, a right of 0.49995 gives about 5e-5 and passes; 0.499 gives about
        // 1e-3 and fails.
        return sum <= 1.0e-9 || diff / sum < 1.0e-4;
    }

    /** sameChannelsExactly for up to 32 samples. Float sums four lanes wide stay within 1e-6 of
        the double ones (flushed denormals add far less), so a result clear of the thresholds by
        1e-4 of themselves is the same answer; only a near one is worked out again exactly. */
    bool sameChannels (const float* dryL, const float* dryR, int n) noexcept
    {
       #if VYX_CHORUS_SSE
        // Clearing the sign bit of each lane gives its absolute value without a branch.
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        __m128 diffs = _mm_setzero_ps(), sums = _mm_setzero_ps();
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = _mm_loadu_ps (dryL + i), r = _mm_loadu_ps (dryR + i);
            const __m128 al = _mm_and_ps (l, absMask), ar = _mm_and_ps (r, absMask);
            // The comparison is false for infinity and for NaN, so the resulting mask turns such
            // samples into 0, matching the finiteOr calls in the scalar code.
            const __m128 finiteL = _mm_cmple_ps (al, largest), finiteR = _mm_cmple_ps (ar, largest);
            const __m128 d = _mm_sub_ps (_mm_and_ps (l, finiteL), _mm_and_ps (r, finiteR));
            diffs = _mm_add_ps (diffs, _mm_and_ps (d, absMask));
            sums = _mm_add_ps (sums, _mm_add_ps (_mm_and_ps (al, finiteL), _mm_and_ps (ar, finiteR)));
        }
        float lanes[4], sumLanes[4];
        _mm_storeu_ps (lanes, diffs);
        _mm_storeu_ps (sumLanes, sums);
        float diff = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        float sum = (sumLanes[0] + sumLanes[1]) + (sumLanes[2] + sumLanes[3]);
        // Takes the zero to three samples left after the groups of four.
        for (; i < n; ++i)
        {
            const float l = vyxdsp::finiteOr (dryL[i], 0.0f), r = vyxdsp::finiteOr (dryR[i], 0.0f);
            diff += std::abs (l - r);
            sum += std::abs (l) + std::abs (r);
        }

        // Very large finite samples can still overflow a float sum. The double version then
        // decides, as it has the range for them.
        if (std::isfinite (diff) && std::isfinite (sum))
        {
            // The silence test comes first, as in the exact rule. A sum between 0.9999e-9 and
            // 1.0001e-9 matches neither branch and falls through to the exact sums.
            if (sum < 0.9999e-9f)
                return true;
            if (sum > 1.0001e-9f)
            {
                // Multiplying by the sum avoids a division. For a sum of 20, a difference below
                // 0.0019998 is mono, one above 0.0020002 is not, and anything between is
                // recomputed.
                if (diff < 0.9999e-4f * sum)
                    return true;
                if (diff > 1.0001e-4f * sum)
                    return false;
            }
        }
       #endif
        return sameChannelsExactly (dryL, dryR, n);
    }
}

RackChorusStage::RackChorusStage() = default;

int RackChorusStage::primingLength_() const noexcept
{
    // The centre delay plus 14 ms makes 39 ms, which is 1872 samples at 48 kHz. The result is
    // never negative but can round to 0 at a tiny sample rate; countDownWaits_ handles that case.
    return (int) std::max (0LL, (long long) std::llroundf ((centreDelayMs + 14.0f) * 0.001f * (float) std::max (sampleRate, 1.0)));
}

void RackChorusStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    maxBlockSize = std::max (1, (int) spec.maximumBlockSize);
    sampleRate = spec.sampleRate;

    // The cap keeps the shelf below half the sample rate. It takes over under about 28.6 kHz: at
    // 22050 Hz the corner becomes 10804.5 Hz.
    const auto shelfHz = std::min (14000.0f, (float) (0.49 * sampleRate));
    const juce::dsp::IIR::Coefficients<float> shelf (
        juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (sampleRate, shelfHz, 0.707f, shelfGainFactor));
    const auto* c = shelf.getRawCoefficients();
    for (auto* filter : { &wetShelfL, &wetShelfR })
    {
        filter->c = { c[0], c[1], c[2], c[3], c[4] };
        filter->reset();
    }

    // These lie outside the ranges updateChorusUnits_ can produce, so its first call after
    // prepare() sends every setting to the voices.
    appliedRate = appliedDepth = appliedCentreDelay = -1.0f;
    appliedFeedback = -2.0f;

    voices.prepare (sampleRate);
    voices.setCentreDelay (0, centreDelayMs);
    voices.setCentreDelay (1, centreDelayMs + 0.9f);
    voices.setDepth (0, 0.25f);
    voices.setDepth (1, 0.295f);
    voices.setRate (0, 0.15f);
    voices.setRate (1, 0.15525f);
    voices.setFeedback (0, chorusFeedback);
    voices.setFeedback (1, chorusFeedback);

    const auto microMaximum = (int) std::ceil (0.005 * sampleRate) + 8;
    // At 48 kHz 0.45 ms is 21.6 samples, rounded to 22. Because the delay is whole, the fraction
    // below comes out as 0.
    microDelaySamples = juce::jlimit (0, microMaximum, (int) std::round (0.00045 * sampleRate));
    microFraction = (float) microDelaySamples - (float) (int) std::floor ((float) microDelaySamples);
    // The oldest read is delay + 1 samples back, so the line needs at least delay + 2 entries. A
    // delay of 22 needs 24 and gets 32, and the power of two lets a mask of 31 wrap the index.
    microLine.assign ((size_t) juce::nextPowerOfTwo (microDelaySamples + 2), 0.0f);
    microMask = (int) microLine.size() - 1;
    microWrite = 0;

    // Resetting a smoother sets its ramp length and snaps it to its present target, so rate, depth
    // and mix keep their last targets here.
    for (auto* s : { &rateSmoother, &depthSmoother, &mixSmoother, &microDelayBlend })
        s->reset (sampleRate, 0.023);
    onGain.reset (sampleRate, 0.020);
    inputFade.reset (sampleRate, 0.010);
    inputFade.setCurrentAndTargetValue (1.0f);
    positionGain.reset (sampleRate, 0.035);
    onGain.setCurrentAndTargetValue (0.0f);
    positionGain.setCurrentAndTargetValue (1.0f);
    microDelayBlend.setCurrentAndTargetValue (0.2f);

    for (auto* buffer : { &dryBlock, &wetBlock })
    {
        // process() copies up to maxBlockSize samples without growing these buffers, so their
        // length must match it. An unchanged size keeps the existing memory.
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != maxBlockSize)
            buffer->setSize (2, maxBlockSize, false, true, false);
        buffer->clear();
    }

    positionWaitSamples = 0;
    positionWaitPending = fadingOut = on = priming = false;
    primingSamples = 0;
}

// Shared by reset() and applyPendingMove(). It drops the sound held in the lines and filters but
// leaves the switch flags and output gains to the caller.
void RackChorusStage::clearAudioState_() noexcept
{
    wetShelfL.reset();
    wetShelfR.reset();
    voices.reset();
    std::fill (microLine.begin(), microLine.end(), 0.0f);
    microWrite = 0;
    wetBlock.clear();
    // Snapping to 0 before aiming at 1 forces a full 10 ms ramp even if the fade had already
    // finished.
    inputFade.setCurrentAndTargetValue (0.0f);
    inputFade.setTargetValue (1.0f);
}

void RackChorusStage::reset()
{
    fadingOut = on = priming = false;
    primingSamples = 0;
    onGain.setCurrentAndTargetValue (0.0f);
    positionGain.setCurrentAndTargetValue (1.0f);
    switchPending = false;
    pendingPosition = position;
    positionWaitSamples = 0;
    positionWaitPending = false;
    // The current position is kept, but the next updateSwitchAndPosition() takes the wanted one at
    // once instead of fading towards it.
    positionInitialised = false;
    clearAudioState_();
    dryBlock.clear();
    microDelayBlend.setCurrentAndTargetValue (0.2f);
}

bool RackChorusStage::isActive() const noexcept
{
    // Ongoing fades count as work even when the switch is off, so a caller that skips inactive
    // stages does not cut a tail short.
    if (fadingOut || priming || primingSamples > 0 || on)
        return true;
    if (onGain.isSmoothing() || positionGain.isSmoothing() || mixSmoother.isSmoothing())
        return true;
    return onGain.getTargetValue() > 1.0e-4f;
}

//==============================================================================
void RackChorusStage::setTargets (float rate, float depth, float mix) noexcept
{
    // Non-finite values are replaced before the clamp, since NaN fails both comparisons in jlimit
    // and would pass through it.
    vyxdsp::setTarget (rateSmoother, juce::jlimit (0.0f, 10.0f, vyxdsp::finiteOr (rate, 0.15f)));
    vyxdsp::setTarget (depthSmoother, juce::jlimit (0.0f, 1.0f, vyxdsp::finiteOr (depth, 0.25f)));
    vyxdsp::setTarget (mixSmoother, juce::jlimit (0.0f, 1.0f, vyxdsp::finiteOr (mix, 0.5f)));
}

void RackChorusStage::updateSwitchAndPosition (bool chorusOn, bool post) noexcept
{
    if (chorusOn)
    {
        on = true;
        // During priming the on-gain stays at 0; the priming countdown raises it once the lines
        // have filled.
        if (! priming && primingSamples < 1)
            vyxdsp::setTarget (onGain, 1.0f);
    }
    else
    {
        on = priming = false;
        primingSamples = 0;
        vyxdsp::setTarget (onGain, 0.0f);
    }

    // No wet signal is heard on the first call or during priming, so the position can change at
    // once. Any move in progress is dropped and the position gain returns to 1.
    if (! positionInitialised || (chorusOn && priming) || primingSamples > 0)
    {
        position = pendingPosition = post;
        switchPending = positionWaitPending = false;
        positionWaitSamples = 0;
        positionGain.setCurrentAndTargetValue (1.0f);
        positionInitialised = true;
    }
    else if (switchPending)
    {
        // A further change during the fade-out only redirects the move. Returning to the old
        // position does not cancel it: the fade completes and the lines are still cleared.
        pendingPosition = post;
    }
    else if (post != position)
    {
        switchPending = true;
        pendingPosition = post;
        // Only the fade starts here. The position itself changes in applyPendingMove(), once this
        // gain has reached zero.
        vyxdsp::setTarget (positionGain, 0.0f);
    }
}

void RackChorusStage::updateTransitions (bool chorusOn, bool wasOn, bool playStarted, float mix) noexcept
{
    // Marks the fade whose end process() must detect, so that it can reset the stage when the wet
    // part is gone.
    if (! chorusOn && wasOn)
        fadingOut = true;

    const auto startPriming = [this]
    {
        on = priming = true;
        onGain.setCurrentAndTargetValue (0.0f);
        primingSamples = primingLength_();
    };

    if (chorusOn && ! wasOn)
    {
        // The switch has just aimed the on-gain at 1, so only its value tells whether the wet
        // part is heard: lines left from a run while off (a mix ramp) must not play into the fade-in.
        fadingOut = false;
        // The reset must precede startPriming(), because it clears the on and priming flags which
        // that sets again.
        if (onGain.getCurrentValue() <= 1.0e-4f)
            reset();
        startPriming();
    }

    // A transport start primes again without clearing the lines, and only when the requested mix
    // would be audible.
    if (chorusOn && playStarted && vyxdsp::finiteOr (mix, 0.0f) > 1.0e-4f)
    {
        fadingOut = false;
        startPriming();
    }
}

void RackChorusStage::applyPendingMove() noexcept
{
    // Both tests matter: the gain must be near zero and its ramp finished, otherwise clearing the
    // lines would cut off audible sound.
    if (! switchPending || positionGain.getCurrentValue() > 1.0e-4f || positionGain.isSmoothing())
        return;

    positionGain.setCurrentAndTargetValue (0.0f);
    position = pendingPosition;
    switchPending = false;
    // The lines hold audio from the old side of the reverb, which must not be heard at the new
    // one.
    clearAudioState_();
    // The wait is 49 ms, or 2352 samples at 48 kHz, longer than either centre delay, so the lines
    // refill before the wet part returns.
    positionWaitSamples = (int) std::max (1LL, std::llround ((centreDelayMs + 24.0f) * 0.001 * sampleRate));
    positionWaitPending = true;
}

//==============================================================================
// The steps of process(), in its order.

void RackChorusStage::countDownWaits_ (int n) noexcept
{
    if (positionWaitPending)
    {
        const auto left = positionWaitSamples - n;
        positionWaitSamples = std::max (0, left);
        // The fade-in starts with the block in which the wait runs out. With 2352 samples and
        // blocks of 512, four blocks leave 304 and the fifth begins the fade, after 2048 samples.
        if (left <= 0)
        {
            vyxdsp::setTarget (positionGain, 1.0f);
            positionWaitPending = false;
        }
    }

    // Catches a priming length of 0, which countDownPriming_ would pass over without ever raising
    // the on-gain.
    if (priming && primingSamples <= 0)
    {
        priming = false;
        if (on)
            vyxdsp::setTarget (onGain, 1.0f);
    }
}

// A mono source takes less of the micro delay, so the right wet channel does not comb against the left.
void RackChorusStage::followInputWidth_ (const float* dryL, const float* dryR, int n) noexcept
{
    // At most the first 32 samples are compared, so the cost stays fixed for long blocks. The
    // smoother softens a change of verdict between blocks.
    const bool mono = sameChannels (dryL, dryR, std::min (n, 32));
    vyxdsp::setTarget (microDelayBlend, mono ? 0.05f : 0.2f);
}

void RackChorusStage::updateChorusUnits_ (const BlockRamp& rateRamp, const BlockRamp& depthRamp) noexcept
{
    // The voices get one setting per block, taken from the middle of each ramp.
    const auto r = (rateRamp.start + rateRamp.end) * 0.5f;
    const auto t = (depthRamp.start + depthRamp.end) * 0.5f;
    // A rate of 0.15 gives 0.165 on the left and 1.035 * 0.165 + 0.03 = 0.200775 on the right. A
    // depth of 0.25 gives 0.3375 and 0.39825; left depth saturates from about 0.741.
    const auto leftRate = juce::jlimit (0.02f, 10.0f, r < 0.0f ? 0.0f : std::min (r, 10.0f) * 1.1f);
    const auto leftDepth = std::min (1.0f, t < 0.0f ? 0.0f : std::min (t, 1.0f) * 1.35f);
    const auto rightRate = juce::jlimit (0.02f, 10.0f, 1.035f * leftRate + 0.03f);
    const auto rightDepth = juce::jlimit (0.0f, 1.0f, 1.18f * leftDepth);

    // The right-hand values follow from the left ones, so comparing the left is enough. Exact
    // equality works because settled smoothers give the same midpoints each block.
    if (leftRate == appliedRate && leftDepth == appliedDepth
        && centreDelayMs == appliedCentreDelay && chorusFeedback == appliedFeedback)
        return;

    voices.setRate (0, leftRate);
    voices.setRate (1, rightRate);
    voices.setDepth (0, leftDepth);
    voices.setDepth (1, rightDepth);
    voices.setCentreDelay (0, centreDelayMs);
    voices.setCentreDelay (1, centreDelayMs + 0.9f);
    voices.setFeedback (0, chorusFeedback);
    voices.setFeedback (1, chorusFeedback * 1.2f);
    appliedRate = leftRate;
    appliedDepth = leftDepth;
    appliedCentreDelay = centreDelayMs;
    appliedFeedback = chorusFeedback;
}

// The wet block: the dry copy through the input fade, the chorus voices, the shelf and the micro delay.
void RackChorusStage::renderWet_ (int n, const BlockRamp& blendRamp, float invLast) noexcept
{
    const auto* dryL = dryBlock.getReadPointer (0);
    const auto* dryR = dryBlock.getReadPointer (1);
    auto* wetL = wetBlock.getWritePointer (0);
    auto* wetR = wetBlock.getWritePointer (1);

    // This fade advances only when a wet block is rendered, so it always covers the first samples
    // that enter the cleared lines.
    if (inputFade.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = inputFade.getNextValue();
            wetL[i] = dryL[i] * g;
            wetR[i] = dryR[i] * g;
        }
    }
    else
    {
        std::copy (dryL, dryL + n, wetL);
        std::copy (dryR, dryR + n, wetR);
    }

    // The voices work in place on the wet block, leaving the dry copy intact for the crossfade.
    voices.process (wetL, wetR, n);

    auto* line = microLine.data();
    const auto mask = microMask;
    const auto delay = microDelaySamples;
    const auto fraction = microFraction;
    const bool steadyBlend = blendRamp.isSteady();
    const auto steadyWeight = juce::jlimit (0.0f, 1.0f, blendRamp.at (0.0f));
    auto pos = microWrite;

    for (int i = 0; i < n; ++i, ++pos)
    {
        wetL[i] = wetShelfL.processSample (vyxdsp::finiteOr (wetL[i], 0.0f));
        const auto x = wetShelfR.processSample (vyxdsp::finiteOr (wetR[i], 0.0f));

        // Writing before reading lets a delay of 0 return the current sample.
        line[pos & mask] = x;
        // The mask also wraps negative indices: at position 0 with a delay of 22 and a mask of 31,
        // -22 lands on entry 10.
        const auto a = line[(pos - delay) & mask];
        const auto b = line[(pos - delay - 1) & mask];
        const auto y = vyxdsp::finiteOr (a + fraction * (b - a), x);
        const auto w = steadyBlend ? steadyWeight : juce::jlimit (0.0f, 1.0f, blendRamp.at ((float) i * invLast));
        // With a weight of 0.2 the right channel is 80 percent direct and 20 percent delayed. The
        // left channel has no such blend.
        wetR[i] = x * (1.0f - w) + y * w;
    }
    // Wrapping the stored position keeps it from growing without bound over a long run.
    microWrite = pos & mask;
}

bool RackChorusStage::countDownPriming_ (int n) noexcept
{
    if (! (priming && primingSamples > 0))
        return false;

    // The block that reaches zero still passes dry. From 1872 samples with blocks of 512, four
    // blocks pass dry and the wet fade begins in the fifth.
    primingSamples = std::max (0, primingSamples - n);
    if (primingSamples <= 0 && on)
    {
        priming = false;
        vyxdsp::setTarget (onGain, 1.0f);
    }
    return true;
}

void RackChorusStage::mixIntoOutput_ (const juce::dsp::AudioBlock<float>& block, int n, const BlockRamp& mixRamp,
                                      const BlockRamp& onRamp, const BlockRamp& posRamp, float invLast) noexcept
{
    const auto* dryL = dryBlock.getReadPointer (0);
    const auto* dryR = dryBlock.getReadPointer (1);
    const auto* wetL = wetBlock.getReadPointer (0);
    const auto* wetR = wetBlock.getReadPointer (1);
    auto* outL = block.getChannelPointer (0);
    auto* outR = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;

    const auto setGain = [this] (float g)
    {
        // The initial -1 is outside the clamped range, so the first gain always computes its sine
        // and cosine.
        if (g != lastGain)
        {
            lastGain = g;
            sinGain = std::sin (g * halfPi);
            cosGain = std::cos (g * halfPi);
        }
    };
    const auto gainAt = [&] (float u)
    {
        // The three factors multiply before the sine, so any one at 0 gives a fully dry output. A
        // product of 0.5 gives both signals a gain of about 0.707.
        return juce::jlimit (0.0f, 1.0f, mixRamp.at (u) * onRamp.at (u) * posRamp.at (u));
    };
    const auto mixSample = [&] (int i)
    {
        const auto dl = vyxdsp::finiteOr (dryL[i], 0.0f);
        const auto wl = vyxdsp::finiteOr (wetL[i], 0.0f);
        outL[i] = cosGain * dl + sinGain * wl;

        if (outR != nullptr)
        {
            // A non-finite right sample borrows the left one, which has already been made finite.
            const auto dr = vyxdsp::finiteOr (dryR[i], dl);
            const auto wr = vyxdsp::finiteOr (wetR[i], wl);
            outR[i] = cosGain * dr + sinGain * wr;
        }
    };

    // Steady ramps give every sample the gain of the first.
    if (mixRamp.isSteady() && onRamp.isSteady() && posRamp.isSteady())
    {
        setGain (gainAt (0.0f));
        for (int i = 0; i < n; ++i)
            mixSample (i);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        setGain (gainAt ((float) i * invLast));
        mixSample (i);
    }
}

//==============================================================================
void RackChorusStage::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto n = (int) block.getNumSamples();
    const auto c = (int) block.getNumChannels();

    if (c == 0 || n == 0 || n > maxBlockSize)
        return;

    const vyxdsp::ScopedFlushDenormals noDenormals;

    countDownWaits_ (n);

    // The output overwrites the input, so the dry signal is saved first. A mono block feeds both
    // channels of the copy.
    dryBlock.copyFrom (0, 0, block.getChannelPointer (0), n);
    dryBlock.copyFrom (1, 0, block.getChannelPointer (c >= 2 ? 1 : 0), n);

    // The ramps are taken after the waits have been counted, so a position fade released there
    // starts in this block.
    const auto onRamp = BlockRamp::read (onGain, n);
    const auto mixRamp = BlockRamp::read (mixSmoother, n);
    const auto posRamp = BlockRamp::read (positionGain, n);
    const auto rateRamp = BlockRamp::read (rateSmoother, n);
    const auto depthRamp = BlockRamp::read (depthSmoother, n);
    const auto blendRamp = BlockRamp::read (microDelayBlend, n);

    const auto level = juce::jlimit (0.0f, 1.0f, ((mixRamp.start + mixRamp.end) * 0.5f)
                                                     * ((onRamp.start + onRamp.end) * 0.5f)
                                                     * ((posRamp.start + posRamp.end) * 0.5f));
    const bool ramping = onGain.isSmoothing() || positionGain.isSmoothing() || mixSmoother.isSmoothing();

    // Once the fade-out has fully settled, the stage resets and leaves this block untouched.
    if (fadingOut && ! priming && level <= 1.0e-6f && ! ramping)
    {
        reset();
        fadingOut = false;
        return;
    }

    // A pending move or wait keeps the stage running even at zero level, because its lines must
    // refill. A stage that is on keeps running at zero mix too.
    if (! on && ! priming && ! switchPending && ! positionWaitPending && level <= 1.0e-6f && ! ramping)
        return;

    // Maps sample indices to 0 through 1 across the block; five samples step by 0.25. A single
    // sample uses 0 and avoids dividing by zero.
    const auto invLast = n > 1 ? 1.0f / (float) (n - 1) : 0.0f;

    // The blend ramp was read above, so a new width verdict takes effect from the next block.
    followInputWidth_ (dryBlock.getReadPointer (0), dryBlock.getReadPointer (1), n);
    updateChorusUnits_ (rateRamp, depthRamp);
    renderWet_ (n, blendRamp, invLast);

    // While the lines prime, the dry signal passes untouched.
    if (countDownPriming_ (n))
        return;

    mixIntoOutput_ (block, n, mixRamp, onRamp, posRamp, invLast);
}
