/*
 * Lowers a wide band around 120 Hz while the signal in that band is loud. A band-pass and an
 * envelope follower per channel measure the level, a control step every eight samples turns it
 * into a cut in dB, and a peaking filter redesigned along a short ramp applies that cut in place.
 * prepare() sizes the per-channel state and restores default settings, so parameters are set after
 * it; process() then moves the smoothers towards them. With no depth left and every glide and cut
 * finished, blocks pass untouched and the filter memory is cleared before work resumes.
 */
#include "UnmudProcessor.h"

#include "engine/DspHelpers.h"
#include "engine/ScopedFlushDenormals.h"

#include <cmath>
#include <limits>

namespace
{
    // Takes one step by getNextValue() and skips the rest, so eight steps are one plus seven.
    void advanceBy (juce::SmoothedValue<float>& s, int steps) noexcept
    {
        s.getNextValue();
        if (steps > 1)
            s.skip (steps - 1);
    }

    float flushTinyValue (float v) noexcept { return std::abs (v) < 1.0e-20f ? 0.0f : v; }
}

UnmudProcessor::UnmudProcessor() = default;

void UnmudProcessor::computeOmegaAndDetectors() noexcept
{
    namespace biquad = vyxdsp::biquad;
    // The centre is held to 0.45 of the sample rate, which keeps it below half the rate even when
    // the rate is very low.
    centre = biquad::angle (biquad::omega (std::min (0.45f * sampleRate, centreHz), sampleRate));

    // Normalised by dividing by a0, as this stage was tuned with.
    const auto d = biquad::normaliseByDivision (biquad::bandPass (centre, q));
    // Only the detector coefficients are written. A new centre also makes the cut filters stale,
    // so callers mark those designs invalid and run redesignCuts() afterwards.
    for (auto& ch : channels)
    {
        ch.db0 = d[0];
        ch.db1 = d[1];
        ch.db2 = d[2];
        ch.da1 = d[3];
        ch.da2 = d[4];
    }
}

// Here r is a positive number of dB to take away. The value handed to peak() is the square root of
// the linear gain: r = 12 gives about 0.501, whose square 0.251 is -12 dB.
void UnmudProcessor::designCut (Channel& ch, float r) const noexcept
{
    namespace biquad = vyxdsp::biquad;
    const auto c = biquad::normaliseByDivision (biquad::peak (centre, q, std::pow (10.0f, -r / 40.0f)));
    ch.cb0 = c[0];
    ch.cb1 = c[1];
    ch.cb2 = c[2];
    ch.ca1 = c[3];
    ch.ca2 = c[4];
    ch.designedCutDb = r;
}

void UnmudProcessor::redesignCuts() noexcept
{
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& ch = channels[c];
        const float r = currentCutDb[c];
        // Exact comparison is intended: an unchanged cut costs nothing, and a NaN mark is unequal
        // to everything, which forces a design.
        if (r == ch.designedCutDb)
            continue;

        // Linked channels share the same cut, so the coefficients are copied instead of computed
        // again. Going upward through the channels means the previous one is already up to date.
        if (c > 0 && r == channels[c - 1].designedCutDb)
        {
            const auto& prev = channels[c - 1];
            ch.cb0 = prev.cb0; ch.cb1 = prev.cb1; ch.cb2 = prev.cb2; ch.ca1 = prev.ca1; ch.ca2 = prev.ca2;
            ch.designedCutDb = r;
        }
        else
        {
            designCut (ch, r);
        }
    }
}

void UnmudProcessor::prepare (int channelCount, double rate)
{
    idleSeen = false;
    // A rate of at least 1 keeps the divisions below defined.
    sampleRate = (float) std::max (rate, 1.0);
    numChannels = std::max (1, channelCount);
    prepared = true;

    centreHz = 120.0f;
    q = 0.5f;
    thresholdDb = -6.0f;
    rangeDb = 24.0f;
    enableAmount = 1.0f;
    linkFlag = true;
    kneeDb = 6.0f;
    levelFloor = 0.0f;
    params = Parameters();

    // Time constants of 12 ms up and 80 ms down. At 48000 Hz those are 576 and 3840 samples,
    // giving factors of about 0.9983 and 0.9997.
    attackCoeff = std::exp (-1.0f / (0.012f * sampleRate));
    releaseCoeff = std::exp (-1.0f / (0.080f * sampleRate));

    channels.assign ((size_t) numChannels, Channel());
    for (auto* v : { &envelope, &meteredCutDb, &currentCutDb, &targetCutDb, &cutStep })
        v->assign ((size_t) numChannels, 0.0f);

    rampRemaining = 0;
    linkedLevel = 0.0f;

    linkSmoother.reset ((double) sampleRate, (double) 0.01f);
    linkSmoother.setCurrentAndTargetValue (1.0f);
    for (auto* s : { &thresholdSmoother, &rangeSmoother, &enabledSmoother, &kneeSmoother })
        s->reset ((double) sampleRate, 0.023);
    thresholdSmoother.setCurrentAndTargetValue (thresholdDb);
    rangeSmoother.setCurrentAndTargetValue (rangeDb);
    enabledSmoother.setCurrentAndTargetValue (enableAmount);
    kneeSmoother.setCurrentAndTargetValue (kneeDb);

    controlCounter = 0;
    controlPeriod = 8;
    depthDb = 24.0f;
    reductionMeterDb = -1000.0f;

    computeOmegaAndDetectors();
    reset();
}

void UnmudProcessor::clearFilterStates() noexcept
{
    for (auto& ch : channels)
        ch.ds1 = ch.ds2 = ch.cs1 = ch.cs2 = 0.0f;
}

// Clears the signal state and the cuts but leaves the parameter smoothers where they are.
void UnmudProcessor::reset()
{
    idleSeen = false;
    clearFilterStates();
    for (auto* v : { &envelope, &meteredCutDb, &currentCutDb, &targetCutDb, &cutStep })
        std::fill (v->begin(), v->end(), 0.0f);

    rampRemaining = 0;
    controlCounter = 0;
    linkedLevel = 0.0f;
    needsStateClear = true;
    reductionMeterDb = -1000.0f;

    computeOmegaAndDetectors();
    // NaN equals no cut, so every channel gets a fresh design for 0 dB after the centre has been
    // computed.
    for (auto& ch : channels)
        ch.designedCutDb = std::numeric_limits<float>::quiet_NaN();
    redesignCuts();
    cutsMoved = true;
}

// Sets targets only; the values move in controlStep(). The link smoother is left to the callers,
// which set its target themselves.
void UnmudProcessor::updateSmoothers()
{
    idleSeen = false;
    vyxdsp::setTarget (thresholdSmoother, params.thresholdDb);
    vyxdsp::setTarget (rangeSmoother, params.rangeDb);
    vyxdsp::setTarget (enabledSmoother, params.enabled);
    vyxdsp::setTarget (kneeSmoother, params.kneeDb);
}

void UnmudProcessor::setParameters()
{
    idleSeen = false;
    updateSmoothers();
    vyxdsp::setTarget (linkSmoother, params.stereoLink > 0.5f ? 1.0f : 0.0f);

    // Jumps every smoother to its target, so these settings apply without a glide.
    for (auto* s : { &linkSmoother, &thresholdSmoother, &rangeSmoother, &enabledSmoother, &kneeSmoother })
        s->setCurrentAndTargetValue (s->getTargetValue());

    // The plain members are refreshed here because isIdle() reads depthDb before any control step
    // has run.
    thresholdDb = thresholdSmoother.getCurrentValue();
    rangeDb = rangeSmoother.getCurrentValue();
    enableAmount = enabledSmoother.getCurrentValue();
    kneeDb = kneeSmoother.getCurrentValue();
    depthDb = juce::jlimit (0.0f, 24.0f, rangeDb * enableAmount);
}

// Gives 0.75 dB of cut per dB over the threshold, a 4:1 ratio, up to depth. With threshold -6 and
// knee 6 the curve starts at -9 dB, gives 0.5625 at -6 and 2.25 at -3, where the quadratic meets
// the straight line. A knee near zero takes the hard corner, which also avoids dividing by it.
float UnmudProcessor::targetReductionDb (float level, float threshold, float knee, float depth) noexcept
{
    if (depth <= 1.0e-6f || level <= 0.0f)
        return 0.0f;

    const float l = std::max (-1000.0f, 20.0f * std::log10 (std::max (level, 1.0e-12f)));
    const float h = std::max (knee, 0.0f) / 2.0f;
    float r = 0.0f;

    if (h > 1.0e-6f)
    {
        if (l >= threshold + h)
            r = 0.75f * (l - threshold);
        else if (l > threshold - h)
            r = 0.75f * (l - threshold + h) * (l - threshold + h) / (2.0f * std::max (knee, 1.0e-6f));
    }
    else if (l > threshold)
    {
        r = 0.75f * (l - threshold);
    }

    return juce::jlimit (0.0f, depth, r);
}

void UnmudProcessor::advanceRamp() noexcept
{
    if (rampRemaining <= 0)
        return;

    for (size_t c = 0; c < currentCutDb.size(); ++c)
        currentCutDb[c] += cutStep[c];
    cutsMoved = true;

    // The last step lands on the target itself, so rounding in the summed steps leaves no
    // remainder and equal targets end as equal cuts.
    if (--rampRemaining == 0)
        for (size_t c = 0; c < currentCutDb.size(); ++c)
            currentCutDb[c] = targetCutDb[c];
}

// Expects envelope and linkedLevel to hold the current sample's values, which runSamples_ writes
// before calling.
void UnmudProcessor::controlStep() noexcept
{
    for (auto* s : { &linkSmoother, &thresholdSmoother, &rangeSmoother, &enabledSmoother, &kneeSmoother })
        advanceBy (*s, controlPeriod);

    thresholdDb = thresholdSmoother.getCurrentValue();
    rangeDb = rangeSmoother.getCurrentValue();
    enableAmount = enabledSmoother.getCurrentValue();
    kneeDb = kneeSmoother.getCurrentValue();
    depthDb = juce::jlimit (0.0f, 24.0f, rangeDb * enableAmount);

    const float link = linkSmoother.getCurrentValue();
    bool moved = false;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        // At link 1 every channel follows the loudest envelope, at 0 its own, and values between
        // blend the two.
        const float level = envelope[c] + (linkedLevel - envelope[c]) * link;
        const float target = level <= levelFloor ? 0.0f : targetReductionDb (level, thresholdDb, kneeDb, depthDb);
        if (std::abs (target - targetCutDb[c]) > 1.0e-4f)
            moved = true;
        targetCutDb[c] = target;
    }

    if (moved)
    {
        for (size_t c = 0; c < channels.size(); ++c)
        {
            // One eighth is applied now and seven steps follow, so the ramp ends just before the
            // next control step. From 0 to 4 dB the step is 0.5: the cut is 0.5 on this sample and
            // 4 seven samples later.
            cutStep[c] = (targetCutDb[c] - currentCutDb[c]) / 8.0f;
            currentCutDb[c] += cutStep[c];
        }
        rampRemaining = 7;
        cutsMoved = true;
    }
    else
    {
        advanceRamp();
    }
}

bool UnmudProcessor::isIdle() const noexcept
{
    for (auto* s : { &linkSmoother, &thresholdSmoother, &rangeSmoother, &enabledSmoother, &kneeSmoother })
        if (s->isSmoothing())
            return false;

    // Silence alone is not idle: the depth must have gone to nothing, by range or by enable. The
    // check on the cuts below then waits until the filters have returned to flat, so that stopping
    // causes no jump.
    if (depthDb > 1.0e-4f)
        return false;

    for (size_t c = 0; c < meteredCutDb.size(); ++c)
        if (meteredCutDb[c] > 0.001f || targetCutDb[c] > 0.001f)
            return false;

    return true;
}

// A found idle state is remembered, and preparing, resetting, processing or updating the
// parameters forgets it. Since isIdle() looks at the smoothers, a new value in params counts only
// after one of the update calls has passed it on.
bool UnmudProcessor::isActive() const noexcept
{
    if (! prepared || idleSeen)
        return false;

    idleSeen = isIdle();
    return ! idleSeen;
}

// The samples of a block for N channels (0: any number up to maxChannels). The filter states, the
// detector envelopes and the cuts stay in locals between the control steps, which read and write
// the members.
template <int N>
float UnmudProcessor::runSamples_ (float* const* data, int numActive, int numSamples) noexcept
{
    const int n = N > 0 ? N : numActive;
    Channel st[N > 0 ? N : maxChannels];   // sized to the channels run: each one is initialised
    float env[maxChannels], cut[maxChannels];
    for (int c = 0; c < n; ++c)
    {
        st[c] = channels[(size_t) c];
        env[c] = envelope[(size_t) c];
        cut[c] = currentCutDb[(size_t) c];
    }
    float blockMax = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        float level = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            auto& ch = st[c];
            const float x = data[c][i];
            // The detector filters the unprocessed sample, because the cut writes its output only
            // in the later loop.
            const float y = ch.db0 * x + ch.ds1;
            ch.ds1 = ch.db1 * x - ch.da1 * y + ch.ds2;
            ch.ds2 = ch.db2 * x - ch.da2 * y;
            const float e = std::abs (y);
            const float k = e > env[c] ? attackCoeff : releaseCoeff;
            env[c] = k * env[c] + (1.0f - k) * e;
            // A non-finite sample must not keep the detector stuck; the next finite input settles it.
            if (! std::isfinite (env[c]))
            {
                env[c] = 0.0f;
                ch.ds1 = ch.ds2 = 0.0f;
            }
            level = std::max (level, env[c]);
        }
        linkedLevel = level;

        // The counter lives on between blocks, so control steps stay eight samples apart whatever
        // the block size.
        const bool control = ++controlCounter >= controlPeriod;
        if (control || rampRemaining > 0 || cutsMoved)
        {
            // The local envelopes must reach the member before controlStep() reads it.
            std::copy (env, env + n, envelope.begin());
            if (control)
            {
                controlStep();
                controlCounter = 0;
            }
            else
            {
                advanceRamp();
            }

            // The designs follow the cuts; they only move with a control step or a ramp step.
            if (cutsMoved)
            {
                redesignCuts();
                cutsMoved = false;
                for (int c = 0; c < n; ++c)
                {
                    const auto& designed = channels[(size_t) c];
                    // Only the coefficients are taken over. Copying the whole channel would
                    // replace the running filter states with those from the start of the block.
                    st[c].cb0 = designed.cb0;
                    st[c].cb1 = designed.cb1;
                    st[c].cb2 = designed.cb2;
                    st[c].ca1 = designed.ca1;
                    st[c].ca2 = designed.ca2;
                }
            }
            std::copy (currentCutDb.begin(), currentCutDb.begin() + n, cut);
        }

        for (int c = 0; c < n; ++c)
        {
            auto& ch = st[c];
            blockMax = std::max (blockMax, cut[c]);
            const float x = data[c][i];
            const float y = ch.cb0 * x + ch.cs1;
            ch.cs1 = ch.cb1 * x - ch.ca1 * y + ch.cs2;
            ch.cs2 = ch.cb2 * x - ch.ca2 * y;
            // A bad state would feed back into every later sample, so both are dropped together.
            if (! std::isfinite (ch.cs1) || ! std::isfinite (ch.cs2))
                ch.cs1 = ch.cs2 = 0.0f;
            data[c][i] = y;
        }
    }

    for (int c = 0; c < n; ++c)
    {
        // Tiny filter states are flushed once a block (only this loop moves them).
        auto& ch = channels[(size_t) c];
        ch.ds1 = flushTinyValue (st[c].ds1);
        ch.ds2 = flushTinyValue (st[c].ds2);
        ch.cs1 = flushTinyValue (st[c].cs1);
        ch.cs2 = flushTinyValue (st[c].cs2);
        // The coefficients need no writing back, as redesignCuts() works on the members directly.
        envelope[(size_t) c] = env[c];
        meteredCutDb[(size_t) c] = cut[c];
    }
    return blockMax;
}

void UnmudProcessor::process (juce::AudioBuffer<float>& buffer)
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void UnmudProcessor::process (float* const* channelData, int numChannelsIn, int numSamples) noexcept
{
    const vyxdsp::ScopedFlushDenormals noDenormals;
    idleSeen = false;

    // Channels beyond this count are left as they are.
    const int n = std::min ({ numChannelsIn, numChannels, maxChannels });
    if (n < 1 || numSamples < 1)
        return;

    if (centreHz != 120.0f || q != 0.5f)
    {
        centreHz = 120.0f;
        q = 0.5f;
        computeOmegaAndDetectors();
        for (auto& ch : channels)
            ch.designedCutDb = std::numeric_limits<float>::quiet_NaN();
        redesignCuts();
    }

    // Targets are set before the idle test, so raising the depth wakes the processor in this same
    // block.
    updateSmoothers();
    vyxdsp::setTarget (linkSmoother, params.stereoLink > 0.5f ? 1.0f : 0.0f);

    if (! prepared)
        return;

    if (isIdle())
    {
        reductionMeterDb = -1000.0f;
        needsStateClear = true;
        return;
    }

    // The states date from before the idle stretch, and without this the old signal would ring
    // into the new one.
    if (needsStateClear)
    {
        needsStateClear = false;
        clearFilterStates();
        std::fill (envelope.begin(), envelope.end(), 0.0f);
        linkedLevel = 0.0f;
    }

    float* data[maxChannels];   // only the first n are read
    for (int c = 0; c < n; ++c)
        data[c] = channelData[c];

    // One and two channels run with a count fixed at compile time, and 0 selects the version that
    // reads n.
    const auto blockMax = n == 1 ? runSamples_<1> (data, n, numSamples)
                        : n == 2 ? runSamples_<2> (data, n, numSamples)
                                 : runSamples_<0> (data, n, numSamples);

    // The meter shows the deepest cut of the block as a negative number, so 4.5 dB reads -4.5, and
    // -1000 stands for no reduction.
    reductionMeterDb = blockMax > 1.0e-4f ? -blockMax : -1000.0f;
}
